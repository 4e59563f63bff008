#!/usr/bin/env bash
# Which sanitizer reports the sanitizer run counts as findings: LeakSanitizer's note that it
# could not read a thread's registers is none on its own (1); its tracer's crash alone is none
# either, but a leak check that did not run (2); a leak report after either, any other report
# and any other error of the tool are (0).
set -uo pipefail
finding=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

# expect NAME EXPECTED-EXIT CONTENTS
expect() {
  printf '%b' "$3" >"$folder/$1"
  "$finding" "$folder/$1"
  local got=$?
  if [[ $got -ne $2 ]]; then
    echo "FAIL: $1: exit $got, expected $2" >&2
    failures=$((failures + 1))
  fi
}

note='==4711==Unable to get registers from thread 4723.\n'
expect note-only 1 "$note"
expect two-notes-and-a-blank-line 1 "$note==4711==Unable to get registers from thread 4730.\n\n"
expect note-without-full-stop 1 '==12==Unable to get registers from thread 13\n'
expect note-then-leak 0 "$note\n=================================================================\n==4711==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 16 byte(s) in 1 object(s) allocated from:\n"
expect leak 0 '==9==ERROR: LeakSanitizer: detected memory leaks\n'
expect note-then-fatal-error 0 "$note==4711==LeakSanitizer has encountered a fatal error.\n"
expect use-after-free 0 '==5==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n'
expect undefined-behaviour 0 'x.cpp:3:5: runtime error: signed integer overflow\n'
expect note-for-another-thing 0 '==4711==Unable to get registers from process 4723.\n'

crash='Tracer caught signal 11: addr=0xd888 pc=0x7f88946e80f0 sp=0x7f888abfdd10\n==24933==LeakSanitizer has encountered a fatal error.\n'
hints='==24933==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n==24933==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n'
expect tracer-crash 2 "$crash$hints"
expect note-then-tracer-crash 2 "$note$crash$hints"
expect tracer-crash-without-its-fatal-error 0 'Tracer caught signal 11: addr=0xd888 pc=0x7f88946e80f0 sp=0x7f888abfdd10\n'
expect leak-then-tracer-crash 0 "==9==ERROR: LeakSanitizer: detected memory leaks\n$crash"
expect use-after-free-then-tracer-crash 0 "==5==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n$crash$hints"

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "all cases hold"
