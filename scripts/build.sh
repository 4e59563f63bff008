#!/usr/bin/env bash
# Configures and builds the whole suite into build/ (or $QEL_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
source "$here/scripts/compiler-cache.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEL_BUILD_TYPE:-RelWithDebInfo}" "${qel_launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
