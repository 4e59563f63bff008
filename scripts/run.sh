#!/usr/bin/env bash
# Builds the suite, prepares a demonstration installation in the per-user data folder and
# starts the main program against a simulated CNC on loopback (machine 1, path 1 opened at
# the start). A second run reuses the installation and only points machine 1 at the new
# port. While QelMain or QelConf already runs for this user, it changes nothing, starts no
# simulated CNC and ends with code 3.
#
#   scripts/run.sh [--no-build] [QelMain|QelConf]
#     QelConf      the configuration program on the same installation (default: QelMain)
#     --no-build   use the programs already in the build folder
#
# Ctrl+C, SIGTERM and SIGHUP end the program in order (as closing its window does), then
# the simulated CNC.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$here/build}
usage() { echo "usage: scripts/run.sh [--no-build] [QelMain|QelConf]" >&2; exit 2; }
do_build=1
program=QelMain
for arg in "$@"; do
  case "$arg" in
    --no-build) do_build=0 ;;
    QelMain|QelConf) program=$arg ;;
    *) usage ;;
  esac
done
((do_build == 0)) || "$here/scripts/build.sh"

# Before anything changes: a running program has this installation open, and the
# simulated CNC its machine 1 talks to.
set +e
running=$("$build/bin/qel_demo_setup" --check)
check=$?
set -e
if ((check == 3)); then
  echo "run: $running is already running; nothing was changed and no simulated CNC was started." >&2
  exit 3
elif ((check != 0)); then
  echo "run: cannot tell whether QelMain or QelConf runs (qel_demo_setup --check ended with $check)" >&2
  exit 1
fi

# The suite's data folder (see the README), with the message files of the transfer library
# and of the programs in both languages.
common=${QEL_COMMON_APPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}
data="$common/Varda/Qelport"
mkdir -p -m 0755 "$data/Language" "$data/Setting" "$data/Temp"
cp "$build"/bin/Language/QelComm.dll_*.ini "$here"/main/foundation/lang/*.ini "$here"/conftool/lang/*.ini \
  "$here"/ethdiag/lang/*.ini "$data/Language/"

# The simulated CNC on a free loopback port, as the machine type the demo machine has, with a
# few programs in its first path's folder. It runs in a session of its own, out of the
# terminal's signals: a Ctrl+C reaches the program first, and the simulated CNC is stopped
# only once the program has ended (a background child of a script is no group leader, so
# setsid starts it without another fork and $! is the simulated CNC itself).
sim_args=(--config "$here/scripts/demo/cncsim.ini" --port 0)
sim_out=$(mktemp)
setsid "$build/bin/cncsim" "${sim_args[@]}" >"$sim_out" 2>&1 </dev/null &
sim=$!
stop_sim() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$sim_out"
}
trap stop_sim EXIT
# Until the program runs, a stop ends the script; then it is handed on to the program.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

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
# The program runs in the background so that the script can hand a stop on to it: bash
# would otherwise hold every signal until the program had ended. A background program
# started by a script ignores SIGINT, so Ctrl+C reaches it only as the SIGTERM sent here.
# QelMain opens machine 1, path 1 at once.
program_args=()
[[ "$program" == QelMain ]] && program_args=("/OPENCOMM=1,1")
"$build/bin/$program" "${program_args[@]}" &
child=$!
stopping=0
stop_child() {
  stopping=1
  kill -TERM "$child" 2>/dev/null || true
}
trap stop_child INT TERM HUP
set +e
while :; do
  stopping=0
  wait "$child"
  rc=$?
  # A stop makes wait return at once; the program is then still ending, and the next wait
  # collects its code.
  ((stopping)) || break
done
set -e
exit "$rc"
