#!/usr/bin/env bash
# Usage: finding.sh REPORT
# Exit 0 when the sanitizer report REPORT holds a finding; 1 when it holds nothing but
# LeakSanitizer's own note that it could not read the registers of a thread while it stopped
# them for the leak check (a thread that ends as the process ends, under load): the check goes
# on without that thread, and a leak it finds is reported after the note; 2 when LeakSanitizer's
# tracer itself crashed as it scanned the stopped threads' memory, before any leak was known
# (the tool's own fault: under load it reads the range of a thread that is ending), so that
# the leak check of that process did not run. Any other line, a leak report or another error
# of the tool included, is a finding.
set -euo pipefail
report=$1
note='(==[0-9]+==Unable to get registers from thread [0-9]+\.?)?[[:space:]]*'
tracer='Tracer caught signal [0-9]+: addr=0x[0-9a-f]+ pc=0x[0-9a-f]+ sp=0x[0-9a-f]+'
fatal='==[0-9]+==LeakSanitizer has encountered a fatal error\.'
hint='==[0-9]+==HINT: (For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1|LeakSanitizer does not work under ptrace \(strace, gdb, etc\))'
if ! grep -q -v -E "^${note}$" "$report"; then
  exit 1
fi
# The tracer's crash: its line, the fatal error and the tool's hints, nothing else.
if grep -q -E "^${tracer}$" "$report" && grep -q -E "^${fatal}$" "$report" &&
  ! grep -q -v -E "^(${note}|${tracer}|${fatal}|${hint})$" "$report"; then
  exit 2
fi
exit 0
