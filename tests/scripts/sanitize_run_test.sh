#!/usr/bin/env bash
# Usage: sanitize_run_test.sh RUN_SH TESTFOLDERS_CMAKE CTEST
# The sanitizer run's verdict and its second run (scripts/sanitize/run.sh) through ctest, on
# stand-in builds: each stand-in test passes or fails, and its helper process leaves a stand-in
# report where its sanitizer options send it (the folder testfolders.cmake gives the test). A
# test runs again only for a crash of LeakSanitizer's tracer in a process of its own, also when
# it passed; a failure with no crash of its own, a finding, a crash of no test's process and
# anything but a clean second run fail the run.
set -uo pipefail
run_sh=$1
folders_cmake=$2
export PATH="$(dirname "$3"):$PATH"
unset QEL_SANITIZE_REPORTS ASAN_OPTIONS UBSAN_OPTIONS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-in test: standin.sh CASE NAME does what the plan of its case says for its first
# and its second run, and records each run.
cat >"$work/standin.sh" <<'EOF'
case_dir=$1
name=$2
runs=$(grep -cxF -- "$name" "$case_dir/runs")
printf '%s\n' "$name" >>"$case_dir/runs"
plan=$(awk -F'\t' -v n="$name" '$1 == n' "$case_dir/plan")
if (( runs == 0 )); then acts=$(cut -f2 <<<"$plan"); else acts=$(cut -f3 <<<"$plan"); fi
crash='Tracer caught signal 11: addr=0xd888 pc=0x7f88946e80f0 sp=0x7f888abfdd10\n==24933==LeakSanitizer has encountered a fatal error.\n'
leak='==24933==ERROR: LeakSanitizer: detected memory leaks\n'
note='==24933==Unable to get registers from thread 24940.\n'
status=0
for act in ${acts//,/ }; do
  case $act in
    fail) status=1 ;;
    # A helper process writes where its inherited options send it: the last log_path.
    crash | leak | note)
      bash -c 'path=${ASAN_OPTIONS##*log_path=}; path=${path#\"}; path=${path%%\"*}
               printf "%b" "$1" >"$path.$$"' helper "${!act}" ;;
  esac
done
exit "$status"
EOF

# check CASE EXPECTED-EXIT EXPECTED-RERUN, with the plan on standard input: one line a test,
# its name, what it does on its first run and on its second (pass, fail, crash, leak, note,
# joined by commas), and "plain" for a test without a folder of its own. EXPECTED-RERUN lists
# the tests that ran twice, one a line, sorted.
check() {
  local dir=$work/$1 name first second kind got reran folders=()
  mkdir -p "$dir/build"
  cat >"$dir/plan"
  : >"$dir/runs"
  : >"$dir/build/CTestTestfile.cmake"
  while IFS=$'\t' read -r name first second kind; do
    printf 'add_test([==[%s]==] bash [==[%s]==] [==[%s]==] [==[%s]==])\n' \
      "$name" "$work/standin.sh" "$dir" "$name" >>"$dir/build/CTestTestfile.cmake"
    [[ $kind == plain ]] || folders+=("[==[$name]==]")
  done <"$dir/plan"
  printf 'include([==[%s]==])\nqel_sanitize_test_folders(%s)\n' "$folders_cmake" "${folders[*]}" \
    >>"$dir/build/CTestTestfile.cmake"
  (cd "$dir/build" && "$run_sh" "$dir/reports" >"$dir/output" 2>&1)
  got=$?
  reran=$(sort "$dir/runs" | uniq -d)
  if [[ $got -ne $2 || $reran != "$3" ]]; then
    echo "FAIL: $1: exit $got, expected $2; ran again: [${reran//$'\n'/, }], expected [${3//$'\n'/, }]" >&2
    sed 's/^/    /' "$dir/output" >&2
    failures=$((failures + 1))
  fi
}

t=$'\t'
check clean 0 '' <<EOF
Suite.Passes${t}pass${t}pass
Suite.Notes${t}note${t}pass
EOF
check own-failure-beside-a-crash-elsewhere 1 '' <<EOF
Suite.FailsOnce${t}fail${t}pass
Suite.HelperCrashes${t}crash${t}pass
EOF
check crash-in-a-passing-tests-helper 0 'Suite.HelperCrashes' <<EOF
Suite.Passes${t}pass${t}pass
Suite.HelperCrashes${t}crash${t}pass
EOF
check crash-in-a-passing-tests-helper-that-leaks-when-checked 1 'Suite.HelperCrashes' <<EOF
Suite.Passes${t}pass${t}pass
Suite.HelperCrashes${t}crash${t}leak
EOF
check crash-and-its-own-failure 0 'Suite.CrashFails' <<EOF
Suite.CrashFails${t}crash,fail${t}pass
Suite.Passes${t}pass${t}pass
EOF
check crash-and-its-own-failure-failing-again 1 'Suite.CrashFails' <<EOF
Suite.CrashFails${t}crash,fail${t}fail
Suite.Passes${t}pass${t}pass
EOF
check crash-again 1 'Suite.Crashes' <<EOF
Suite.Crashes${t}crash${t}crash
EOF
check crash-in-a-process-of-no-test 1 '' <<EOF
Suite.Passes${t}pass${t}pass
plain_check${t}crash${t}pass${t}plain
EOF
check finding-in-a-passing-test 1 '' <<EOF
Suite.Leaks${t}leak${t}pass
Suite.Passes${t}pass${t}pass
EOF
# Names whose characters a pattern would read: only the crashed one runs again.
check names-taken-as-they-stand 0 '1600x1000_scale1.5/Screen.Case/1  # GetParam() = "-x"' <<EOF
1600x1000_scale1.5/Screen.Case/1  # GetParam() = "-x"${t}crash${t}pass
1600x1000_scale1x5/Screen.Case/1  # GetParam() = "-x"${t}pass${t}pass
1600x1000_scale1.5/Screen.Case/1${t}pass${t}pass
EOF

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "all cases hold"
