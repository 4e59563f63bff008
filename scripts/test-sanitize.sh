#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# (or $QEL_SANITIZE_BUILD_DIR) and runs every test under them. Every program and library is
# instrumented, also those the tests start as processes of their own. A memory error, a
# leak or undefined behaviour ends the process that meets it; each report is written to
# <build>/sanitizer-reports/, and any report there fails the run, also one from a process
# whose end no test looked at; a report of nothing but LeakSanitizer's own note about a
# thread it could not stop is no finding (scripts/sanitize/finding.sh). Nor is a crash of
# LeakSanitizer's own tracer, but the leak check of that process did not run: the tests that
# failed with it run once more, and that run must be clean. Arguments go to ctest (for example
# -R ProfileTest).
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

reports=$build/sanitizer-reports
# Full stacks also through libraries built without frame pointers (Qt allocates for us).
sanitize_into() {
  rm -rf "$1"
  mkdir -p "$1"
  export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:log_path=$1/asan
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$1/ubsan
}
# Memory that outside libraries keep for the life of the process.
export LSAN_OPTIONS=suppressions=$here/scripts/sanitize/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

# Reads the reports of a run: each finding is shown and fails the run; crashes counts the
# reports of a tracer's crash (none of them allowed when retry is "no").
crashes=0
read_reports() {
  local folder=$1 retry=$2 report kind
  crashes=0
  for report in "$folder"/*; do
    # A file left empty belongs to a process a test killed as it began to write (a leak check
    # at exit takes a moment); only a report with contents counts.
    [[ -s "$report" ]] || continue
    kind=0
    "$here/scripts/sanitize/finding.sh" "$report" || kind=$?
    case $kind in
      1) echo "== test-sanitize: $report: only LeakSanitizer's note that it could not read a thread's registers; no finding" >&2 ;;
      2) if [[ $retry == yes ]]; then
           echo "== test-sanitize: $report: LeakSanitizer's tracer crashed; that process's leak check did not run" >&2
           crashes=$((crashes + 1))
         else
           echo "== test-sanitize: $report: LeakSanitizer's tracer crashed again; the leak check did not run" >&2
           status=1
         fi ;;
      *) echo "== test-sanitize: $report" >&2
         cat "$report" >&2
         status=1 ;;
    esac
  done
}

cd "$build"
status=0
sanitize_into "$reports"
tests=0
ctest --output-on-failure -j "$(( jobs * 2 ))" --timeout 600 "$@" || tests=$?
read_reports "$reports" yes
if (( tests != 0 && crashes > 0 && status == 0 )); then
  failed=$(cat Testing/Temporary/LastTestsFailed.log 2>/dev/null | grep -c .) || true
  # A tracer's crash fails at most the one test whose process it ended.
  if (( failed <= crashes )); then
    echo "== test-sanitize: $failed failed test(s) beside $crashes crash(es) of LeakSanitizer's tracer: once more" >&2
    sanitize_into "$reports/again"
    tests=0
    ctest --output-on-failure --rerun-failed --timeout 600 || tests=$?
    read_reports "$reports/again" no
  fi
fi
(( tests == 0 )) || status=1
exit "$status"
