#!/usr/bin/env bash
# Usage: run.sh REPORTS [CTEST-ARGUMENT...]
# Runs ctest in the current folder, a build of the suite under the sanitizers, and judges the
# sanitizers' reports; exit 0 when the run holds, 1 when it fails. The reports go under
# REPORTS/run: each test's processes, and those they start, write theirs into a folder of the
# test's own (testfolders.cmake); a process of no such test (a test program listing its
# cases, a test registered without that folder) writes into REPORTS/run itself.
# - A report with a finding fails the run (finding.sh); LeakSanitizer's note alone does not.
# - A crash of LeakSanitizer's tracer is no finding, but the leak check of that process did not
#   run: the test whose process it was runs once more, whether it failed or passed, and that
#   run (reports under REPORTS/again) must pass with no finding and no crash. A crash in a
#   process of no test cannot be checked again and fails the run.
# - A test that failed with no crash of its own fails the run, whatever crashed elsewhere.
# The options of ASAN_OPTIONS and UBSAN_OPTIONS hold; each run adds where reports go.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
reports=$1
shift
asan_options=${ASAN_OPTIONS:-}
ubsan_options=${UBSAN_OPTIONS:-}
failed_log=Testing/Temporary/LastTestsFailed.log
status=0

# Reports of the run that follows go under folder; its old contents go.
reports_into() {
  rm -rf "$1"
  mkdir -p "$1"
  export QEL_SANITIZE_REPORTS=$1
  # The last log_path counts: a test's folder, set for it, follows this one.
  export ASAN_OPTIONS="$asan_options:log_path=\"$1/asan\""
  export UBSAN_OPTIONS="$ubsan_options:log_path=\"$1/ubsan\""
}

# Reads the reports under folder: each finding is shown and fails the run. crashed gets the
# names of the tests a process of which crashed the tracer (as keys), allowed only when again
# is "no".
declare -A crashed=()
read_reports() {
  local folder=$1 again=$2 report owner name kind
  crashed=()
  while IFS= read -r -d '' report; do
    [[ ${report##*/} == test-name ]] && continue
    # A file left empty belongs to a process a test killed as it began to write (a leak check
    # at exit takes a moment); only a report with contents counts.
    [[ -s $report ]] || continue
    owner=${report%/*}
    name=
    [[ $owner != "$folder" && -f $owner/test-name ]] && name=$(<"$owner/test-name")
    kind=0
    "$here/finding.sh" "$report" || kind=$?
    case $kind in
      1) echo "== sanitizer run: $report: only LeakSanitizer's note that it could not read a thread's registers; no finding" >&2 ;;
      2) if [[ -z $name ]]; then
           echo "== sanitizer run: $report: LeakSanitizer's tracer crashed in a process of no test; its leak check did not run" >&2
           status=1
         elif [[ $again == yes ]]; then
           echo "== sanitizer run: $report: LeakSanitizer's tracer crashed again in a process of $name; the leak check did not run" >&2
           status=1
         else
           echo "== sanitizer run: $report: LeakSanitizer's tracer crashed in a process of $name; that process's leak check did not run" >&2
           crashed["$name"]=1
         fi ;;
      *) echo "== sanitizer run: $report${name:+ (of $name)}" >&2
         cat "$report" >&2
         status=1 ;;
    esac
  done < <(find "$folder" -type f -print0 | LC_ALL=C sort -z)
}

# The names of the tests the last ctest run failed, one a line.
failed_tests() {
  [[ -f $failed_log ]] || return 0
  sed 's/^[0-9]*://' "$failed_log"
}

reports_into "$reports/run"
rm -f "$failed_log"
tests=0
ctest --output-on-failure "$@" || tests=$?
read_reports "$reports/run" no
if (( tests != 0 )); then
  mapfile -t failed < <(failed_tests)
  (( ${#failed[@]} > 0 )) || { echo "== sanitizer run: ctest failed, naming no failed test" >&2; status=1; }
  for name in "${failed[@]}"; do
    if [[ -z ${crashed["$name"]:-} ]]; then
      echo "== sanitizer run: $name failed with no crash of LeakSanitizer's tracer of its own" >&2
      status=1
    fi
  done
fi
if (( status == 0 && ${#crashed[@]} > 0 )); then
  echo "== sanitizer run: once more, the ${#crashed[@]} test(s) whose processes crashed LeakSanitizer's tracer" >&2
  # Each name exactly: every character but a letter, a digit or "_" stands for itself.
  pattern=
  for name in "${!crashed[@]}"; do
    pattern+="${pattern:+|}$(printf '%s' "$name" | LC_ALL=C sed 's/[^A-Za-z0-9_]/\\&/g')"
  done
  reports_into "$reports/again"
  rm -f "$failed_log"
  tests=0
  ctest --output-on-failure --no-tests=error --timeout 600 -R "^($pattern)\$" || tests=$?
  read_reports "$reports/again" yes
  (( tests == 0 )) || status=1
elif (( tests != 0 )); then
  status=1
fi
exit "$status"
