#!/bin/bash
# Each Windows program sets the process's error mode at start, so that a card
# pulled mid-transfer is an error number and never the system's "No disk"
# box. Wine shows no such box and tells no other process's mode, so what is
# checked is what was built: each program calls SetErrorMode (the drive
# queries' own quiet spell, SetThreadErrorMode, is another function). The
# stand-in programs, which start as the windows do, refuse their card unless
# the mode is set, which the driven tests see.
#   check-error-mode-import.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
status=0
for program in "$@"; do
  headers=$("$objdump" -p "$program")
  if grep -Eq '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+SetErrorMode$' <<<"$headers"; then
    echo "$(basename "$program"): SetErrorMode imported"
  else
    echo "$(basename "$program"): does not call SetErrorMode" >&2
    status=1
  fi
done
exit "$status"
