#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# (or $QEL_SANITIZE_BUILD_DIR) and runs every test under them. Every program and library is
# instrumented, also those the tests start as processes of their own. A memory error, a
# leak or undefined behaviour ends the process that meets it; each report is written under
# <build>/sanitizer-reports/, into a folder of the test whose process wrote it, and any report
# there fails the run, also one from a process whose end no test looked at; a report of
# nothing but LeakSanitizer's own note about a thread it could not stop is no finding
# (scripts/sanitize/finding.sh). Nor is a crash of LeakSanitizer's own tracer, but the leak
# check of that process did not run: the test whose process it was runs once more, and that
# run must be clean; a test that failed with no crash of its own fails the run
# (scripts/sanitize/run.sh). Arguments go to ctest (for example -R ProfileTest).
# QEL_JOBS sets the number of parallel jobs (default: the processors); QEL_BUILD_TYPE the
# build type (default Release, as CI builds).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_SANITIZE_BUILD_DIR:-$here/build-sanitize}
"$here/scripts/setup.sh"
source "$here/scripts/compiler-cache.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEL_BUILD_TYPE:-Release}" "${qel_launcher[@]}" \
  -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF >/dev/null
jobs=${QEL_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"

# Full stacks also through libraries built without frame pointers (Qt allocates for us).
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Memory that outside libraries keep for the life of the process.
export LSAN_OPTIONS=suppressions=$here/scripts/sanitize/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

cd "$build"
exec "$here/scripts/sanitize/run.sh" "$build/sanitizer-reports" -j "$(( jobs * 2 ))" --timeout 600 "$@"
