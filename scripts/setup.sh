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
  iproute2 util-linux procps ccache
)
# Qt, with its own texts in the suite's other language, and what the window tests draw and
# print with; xdg-open, with which Edit and View open a file in the desktop's default
# application; the X client library, with its input extension, that the window's input block
# and boxes talk to the server with; the X server, window manager and input extension the
# window tests on a real X display start and drive.
gui_packages=(
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libxcb1-dev libxcb-xinput-dev
  poppler-utils
  xvfb xauth fonts-dejavu-core fonts-noto-cjk
  openbox libx11-dev libxtst-dev
  xdg-utils
)
case "${1:-}" in
  --no-gui) ;;
  "") packages+=("${gui_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--no-gui]" >&2; exit 2 ;;
esac

# The real FTP server that the FTP tests start themselves, on loopback with a folder and user
# of their own. Its package would also run it as a system service on port 21: it is installed
# with service starts refused and kept from starting at boot.
ftp_server=pure-ftpd

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
new_ftp_server=false
installed "$ftp_server" || new_ftp_server=true

if ((${#missing[@]})) || $new_ftp_server; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if $new_ftp_server; then
    echo "setup: installing $ftp_server (for the tests only; not run as a service)"
    policy=/usr/sbin/policy-rc.d
    own_policy=false
    if [[ ! -e $policy ]]; then
      printf '#!/bin/sh\n# Refuses service starts while setup.sh installs packages.\nexit 101\n' |
        "${sudo_cmd[@]}" tee "$policy" >/dev/null
      "${sudo_cmd[@]}" chmod 755 "$policy"
      own_policy=true
    fi
    # Standalone, so nothing is added to the internet superserver's services either.
    echo "pure-ftpd-common pure-ftpd/standalone-or-inetd select standalone" |
      "${sudo_cmd[@]}" debconf-set-selections
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      "$ftp_server" || status=$?
    if $own_policy; then "${sudo_cmd[@]}" rm -f "$policy"; fi
    ((status == 0)) || exit "$status"
    # Not at boot either, and stopped should a policy of the machine have let it start.
    "${sudo_cmd[@]}" update-rc.d "$ftp_server" disable >/dev/null 2>&1 || true
    if [[ -x /etc/init.d/$ftp_server ]]; then
      "${sudo_cmd[@]}" /etc/init.d/"$ftp_server" stop >/dev/null 2>&1 || true
    fi
  fi
fi
