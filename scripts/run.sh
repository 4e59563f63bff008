#!/usr/bin/env bash
# Builds the suite and starts it against a simulated CNC on loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$here/build}
"$here/scripts/build.sh"

echo "Starting the simulated CNC on 127.0.0.1 (a free port); Ctrl-C stops it."
exec "$build/bin/cncsim" --port 0
