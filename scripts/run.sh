#!/usr/bin/env bash
# Builds the suite, prepares a demonstration installation in the per-user data folder and
# starts the main program against a simulated CNC on loopback. A second run reuses the
# installation and only points machine 1 at the new port.
#
#   scripts/run.sh            QelMain
#   scripts/run.sh QelConf    the configuration program on the same installation
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$here/build}
program=${1:-QelMain}
case "$program" in
  QelMain|QelConf) ;;
  *) echo "usage: scripts/run.sh [QelMain|QelConf]" >&2; exit 2 ;;
esac
"$here/scripts/build.sh"

# The suite's data folder (see the README), with the message files of the transfer library
# and of the main program in both languages.
common=${QEL_COMMON_APPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}
data="$common/Varda/Qelport"
mkdir -p -m 0755 "$data/Language" "$data/Setting" "$data/Temp"
cp "$build"/bin/Language/QelComm.dll_*.ini "$here"/main/foundation/lang/*.ini "$here"/conftool/lang/*.ini \
  "$data/Language/"

# The simulated CNC on a free loopback port, as the machine type the demo machine has.
sim_args=(--preset KR64e --port 0)
sim_out=$(mktemp)
"$build/bin/cncsim" "${sim_args[@]}" >"$sim_out" 2>&1 &
sim=$!
stop_sim() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$sim_out"
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^cncsim listening on .*:\([0-9][0-9]*\)$/\1/p' "$sim_out" | head -n 1)
  [[ -n "$port" ]] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    cat "$sim_out" >&2
    echo "run: the simulated CNC did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "run: the simulated CNC did not report its port" >&2
  exit 1
fi
echo "Simulated CNC (${sim_args[*]}) listening on 127.0.0.1:$port"

# Install section, folders, CNC types and machine 1 (127.0.0.1:$port, Ethernet link on).
"$build/bin/qel_demo_setup" --port "$port"

echo "Starting $program; the simulated CNC stops when it ends."
set +e
"$build/bin/$program"
rc=$?
set -e
exit "$rc"
