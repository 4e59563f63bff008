#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, run and test, only when missing,
# so a second run costs seconds.
#
#   scripts/setup.sh [--no-gui]     --no-gui: without what only the window programs need
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev curl libarchive-dev libssl-dev
  libgtest-dev googletest
  python3 python3-pyftpdlib locales
  iproute2 util-linux ccache
)
# Qt and what the window tests draw and print with; xdg-open, with which Edit and View open
# a file in the desktop's default application.
gui_packages=(
  qt6-base-dev qt6-base-dev-tools libgl-dev
  poppler-utils
  xvfb xauth fonts-dejavu-core fonts-noto-cjk
  xdg-utils
)
case "${1:-}" in
  --no-gui) ;;
  "") packages+=("${gui_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--no-gui]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
