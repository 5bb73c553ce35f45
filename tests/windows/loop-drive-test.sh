#!/bin/bash
# Runs windows_loop_drive_test.exe against a real block device: a loop device
# with known bytes, which the drive E: of a Wine prefix of the test's own
# stands for ("e::" device link; the drive marked as a floppy, so that Windows
# calls it removable; "e:" a folder whose label file names it CARDTEST).
# Afterwards the card's bytes are checked from the Linux side. Needs root for
# losetup; skips (exit 77) otherwise. Everything it sets up, it takes down.
#   tests/windows/loop-drive-test.sh WINDOWS_LOOP_DRIVE_TEST_EXE
set -euo pipefail
exe=$(realpath "$1")

# CI sets CARD_REQUIRE_DEVICE_TESTS=1: there a skip is a failure.
skip() {
  [[ ${CARD_REQUIRE_DEVICE_TESTS:-} != 1 ]] || { echo "cannot run: $*" >&2; exit 1; }
  echo "skipped: $*"
  exit 77
}
[[ $(id -u) == 0 ]] || skip "attaching a loop device needs root"
for tool in losetup wine wineserver winepath python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/loop-drive-test.XXXXXX")
loop=""
mounted_loop=""
# The prefix is the test's own, so that its drive E: disturbs no other test;
# so is its wineserver, which is all that is stopped here.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A loop device is detached only while it is still over this test's file:
# Wine's dismount detaches one, and its number may then be someone else's.
detach() { # loop-device backing-file
  [[ -n $1 && $(losetup -n -O BACK-FILE "$1" 2>/dev/null) == "$2" ]] || return 0
  losetup -d "$1"
}
cleanup() {
  wineserver -k 2>/dev/null || true
  ! mountpoint -q "$work/mounted" || umount "$work/mounted"
  detach "$mounted_loop" "$work/mounted.img"
  detach "$loop" "$work/card.img"
  rm -rf "$work"
}
trap cleanup EXIT

# Block b, byte i: the same pattern as loopCardBlock() in the test.
pattern() { # blocks seed first_block -> stdout
  python3 - "$@" <<'PY'
import sys
blocks, seed, first = map(int, sys.argv[1:])
out = sys.stdout.buffer
for b in range(first, first + blocks):
    out.write(bytes((b * 131 + i * 7 + seed * 29 + (b >> 8)) & 0xff for i in range(512)))
PY
}
card_blocks=8192
written_blocks=5000
pattern "$card_blocks" 1 0 >"$work/card.img"
loop=$(losetup --find --show "$work/card.img")
echo "card: $loop"
# Drive F: a file system mounted on Linux.
truncate -s 4M "$work/mounted.img"
mke2fs -q -F "$work/mounted.img"
mounted_loop=$(losetup --find --show "$work/mounted.img")
mkdir "$work/mounted"
mount "$mounted_loop" "$work/mounted"
echo "mounted card: $mounted_loop"

wine wineboot --init >/dev/null 2>&1
wineserver -w
mkdir "$work/e-root"
printf 'CARDTEST\n' >"$work/e-root/.windows-label"
ln -s "$work/e-root" "$WINEPREFIX/dosdevices/e:"
ln -s "$loop" "$WINEPREFIX/dosdevices/e::"
mkdir "$work/f-root"
ln -s "$work/f-root" "$WINEPREFIX/dosdevices/f:"
ln -s "$mounted_loop" "$WINEPREFIX/dosdevices/f::"
for drive in e: f:; do
  wine reg add 'HKLM\Software\Wine\Drives' /v "$drive" /d floppy /f >/dev/null 2>&1
done
wineserver -w

status=0
CARDTEST_LOOP_CARD_FILE=$(winepath -w "$work/card.img" 2>/dev/null)
export CARDTEST_LOOP_CARD_FILE
wine "$exe" </dev/null || status=$?
wineserver -w

if mountpoint -q "$work/mounted"; then
  echo "drive F: is still mounted"
else
  echo "drive F: was unmounted by a write open that failed the media check" >&2
  status=1
fi
# The control: taking the volume does unmount it under Wine.
wine "$exe" --gtest_also_run_disabled_tests --gtest_filter='*WineDismountsForReal' </dev/null || status=$?
wineserver -w
if mountpoint -q "$work/mounted"; then
  echo "taking drive F: left it mounted: the check above proves nothing" >&2
  status=1
else
  echo "taking drive F: unmounted it, as the backend does only after the media check"
fi

# The card's bytes as Linux sees them, through the loop device itself.
{ pattern "$written_blocks" 2 0; pattern $((card_blocks - written_blocks)) 1 "$written_blocks"; } >"$work/expected.img"
if cmp "$work/expected.img" "$loop"; then
  echo "the loop device holds the written blocks, and the rest as it was"
else
  echo "the loop device's bytes differ from what was written" >&2
  status=1
fi
exit "$status"
