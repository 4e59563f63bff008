#!/usr/bin/env bash
# Builds the suite and starts what exists of it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
echo "Built into $build/bin:"
ls "$build/bin"
