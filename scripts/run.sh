#!/usr/bin/env bash
# Builds the suite, prepares its data folder and starts it against a simulated CNC on
# loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$here/build}
"$here/scripts/build.sh"

# The suite's data folder (see the README), with the message files of every program.
common=${QEL_COMMON_APPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}
data="$common/Varda/Qelport"
mkdir -p -m 0755 "$data/Language" "$data/Setting" "$data/Temp"
cp "$build"/bin/Language/*.ini "$here"/main/foundation/lang/*.ini "$data/Language/"
echo "Data folder: $data"

echo "Starting the simulated CNC on 127.0.0.1 (a free port); Ctrl-C stops it."
exec "$build/bin/cncsim" --port 0
