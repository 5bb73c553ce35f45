#!/bin/bash
# Runs one Windows test program under Wine, as the cross build's tests and
# their discovery do (CMAKE_CROSSCOMPILING_EMULATOR). Now and then, on a busy
# machine, Wine fails to start a program at all: it ends at once with an
# error status, before the program printed a line. Such a start is tried
# again, twice at most, and said so on standard error and, where
# CARD_WINE_RESTART_LOG names a file (scripts/test-windows-cross.sh does),
# in a line added to it, which the run lists at its end
# (scripts/report-skips.sh). A program that printed anything ran, and its
# status stands, pass or fail; every test program prints its first line
# before any test runs.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  cat "$out"
  cat "$err" >&2
  if ((status == 0)) || [[ -s $out ]]; then
    exit "$status"
  fi
  said="$1 did not start (status $status, attempt $attempt)"
  echo "wine-run.sh: $said" >&2
  if [[ -n ${CARD_WINE_RESTART_LOG:-} ]]; then
    arguments=""
    (($# > 1)) && arguments=" (arguments: ${*:2})"
    echo "$said$arguments" >>"$CARD_WINE_RESTART_LOG"
  fi
done
exit "$status"
