#!/usr/bin/env bash
# Usage: finding.sh REPORT
# Exit 0 when the sanitizer report REPORT holds a finding, 1 when it holds nothing but
# LeakSanitizer's own note that it could not read the registers of a thread while it stopped
# them for the leak check (a thread that ends as the process ends, under load). The check
# goes on without that thread, and a leak it finds is reported after the note, so a report
# of notes alone is no finding; any other line, a leak report or an error of the tool
# included, is one.
set -euo pipefail
report=$1
if grep -q -v -E '^(==[0-9]+==Unable to get registers from thread [0-9]+\.?)?[[:space:]]*$' "$report"; then
  exit 0
fi
exit 1
