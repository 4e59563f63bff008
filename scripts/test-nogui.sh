#!/usr/bin/env bash
# Builds the suite without the window programs into build-nogui/ (or $QEL_NOGUI_BUILD_DIR)
# and runs every test that remains. The configure refuses any search for Qt, and no program
# or library built may need a Qt library, so this passes on a machine without Qt.
# QEL_JOBS sets the number of parallel jobs (default: the processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_NOGUI_BUILD_DIR:-$here/build-nogui}
"$here/scripts/setup.sh" --no-gui
source "$here/scripts/compiler-cache.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEL_BUILD_TYPE:-RelWithDebInfo}" "${qel_launcher[@]}" \
  -DQEL_BUILD_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
jobs=${QEL_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"

needs_qt=()
for file in "$build"/bin/*; do
  [[ -f "$file" && ! -L "$file" ]] || continue
  [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
  if readelf -d "$file" 2>/dev/null | grep -q 'NEEDED.*libQt'; then needs_qt+=("$file"); fi
done
if ((${#needs_qt[@]})); then
  echo "test-nogui: built with Qt: ${needs_qt[*]}" >&2
  exit 1
fi

cd "$build"
ctest --output-on-failure -j "$(( jobs * 2 ))" --timeout 300 "$@"
