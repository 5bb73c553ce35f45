#!/bin/bash
# Runs one Qt Test program as a CTest test and tells CTest how it went by the
# exit status alone: 77 (the tests' SKIP_RETURN_CODE) when a function skipped
# and nothing failed. Matching a skip in the output instead would mark the
# whole program skipped, a failure beside the skip included: here a program
# that failed, crashed or printed a failure fails, whatever else it printed.
#   tests/support-qt/run-qt-test.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if ((status != 0)) || grep -q '^FAIL!  : ' "$output"; then
  # A failure must never read as a skip, nor as a pass.
  ((status == 0 || status == 77)) && exit 1
  exit "$status"
fi
grep -q '^SKIP   : ' "$output" && exit 77
exit 0
