#!/bin/bash
# Runs windows_loop_drive_test.exe against a real block device: a loop device
# with known bytes, which the drive E: of a Wine prefix of the test's own
# stands for ("e::" device link; the drive marked as a floppy, so that Windows
# calls it removable; "e:" a folder whose label file names it CARDTEST), and
# a read-only loop device of its own behind G: for the tests that only read.
# Each test that writes E: runs alone, on the card as it was at the start;
# after each run the card's bytes are checked from the Linux side, and the
# read and write requests that reached the loop device from the system calls
# Wine made on it (strace). Needs root for losetup; skips (exit 77) otherwise.
# Everything it sets up, it takes down.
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
for tool in losetup wine wineserver winepath python3 strace; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/loop-drive-test.XXXXXX")
loop=""
read_loop=""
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
  detach "$read_loop" "$work/read-card.img"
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
card_blocks=8229     # 4 MiB and 37 blocks: the card's last request is a short one
written_blocks=5000
pattern "$card_blocks" 1 0 >"$work/card.img"
cp "$work/card.img" "$work/card-at-start.img"
loop=$(losetup --find --show "$work/card.img")
echo "card: $loop"
# Drive G: a card of its own for the tests that only read, so that none of
# them depends on what the writing tests leave on E:.
pattern "$card_blocks" 3 0 >"$work/read-card.img"
read_loop=$(losetup --find --show --read-only "$work/read-card.img")
echo "card to read: $read_loop"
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
mkdir "$work/g-root"
ln -s "$work/g-root" "$WINEPREFIX/dosdevices/g:"
ln -s "$read_loop" "$WINEPREFIX/dosdevices/g::"
for drive in e: f: g:; do
  wine reg add 'HKLM\Software\Wine\Drives' /v "$drive" /d floppy /f >/dev/null 2>&1
done
wineserver -w

# The requests that reach the loop device, as the system calls Wine makes on
# it show them: "pread64|pwrite64 OFFSET SIZE" (the size asked for) in the
# order made, from the traces of every thread (strace -ff); requests that
# moved nothing (the read that finds the card's end) are left out.
device_requests() { # trace-prefix call device
  python3 - "$3" "$2" "$1".* <<'PY'
import re, sys
device, call, traces = sys.argv[1], sys.argv[2], sys.argv[3:]
pattern = re.compile(r'^(\w+)\(\d+<' + re.escape(device) + r'>, .*, (\d+), (\d+)\) += (\d+)')
requests = []
for trace in traces:
    for line in open(trace, errors='replace'):
        m = pattern.match(line)
        if m and m.group(1) == call and int(m.group(4)) > 0:
            requests.append((int(m.group(3)), int(m.group(2))))
for offset, size in requests:
    print(call, offset, size)
PY
}
# Fails the test unless the requests are exactly OFFSET SIZE ... in order
# (none, when none are given).
expect_requests() { # trace-prefix call device what offset size...
  local prefix=$1 call=$2 device=$3 what=$4 actual expected
  shift 4
  expected=""
  (($# == 0)) || expected=$(printf '%s %s\n' "$@" | sed "s/^/$call /")
  actual=$(device_requests "$prefix" "$call" "$device")
  if [[ $actual == "$expected" ]]; then
    echo "$what"
  else
    printf 'not so: %s\n%s\nexpected:\n%s\n' "$what" "$actual" "$expected" >&2
    status=1
  fi
}
traced() { # trace-prefix command...
  local prefix=$1; shift
  strace -qq -ff -y -e trace=pread64,pwrite64 -o "$prefix" "$@"
}

# Each writing test in a run of its own, on the card as it was at the start,
# so that neither depends on the other's order, and each one's requests are
# its own.
reset_card() {
  dd if="$work/card-at-start.img" of="$loop" bs=1M oflag=direct conv=fsync status=none
}
# The card's bytes as Linux sees them, through the loop device itself: the
# first BLOCKS blocks written with the writing tests' pattern, the rest as
# they were.
expect_card() { # blocks what
  { pattern "$1" 2 0; pattern $((card_blocks - $1)) 1 "$1"; } >"$work/expected.img"
  if cmp -s "$work/expected.img" "$loop"; then
    echo "$2"
  else
    echo "not so: $2" >&2
    status=1
  fi
}

status=0
CARDTEST_LOOP_CARD_FILE=$(winepath -w "$work/card.img" 2>/dev/null)
export CARDTEST_LOOP_CARD_FILE
mkdir "$work/trace"
mib=1048576
writing_tests='*WritesBlocksOntoTheCard*:*TakesTheVolumeAndWritesThroughTheLockedHandle*'
traced "$work/trace/others" wine "$exe" --gtest_filter="-$writing_tests" </dev/null || status=$?
wineserver -w
# The read of the whole card G:: MiB requests, the last one meeting the
# card's end (Wine does not tell the card's length, so that request asks for
# a whole MiB too).
expect_requests "$work/trace/others" pread64 "$read_loop" "the card was read in MiB requests to its end" \
  0 $mib $mib $mib $((2 * mib)) $mib $((3 * mib)) $mib $((4 * mib)) $mib
expect_requests "$work/trace/others" pwrite64 "$loop" "the tests that only read or refuse wrote nothing onto E:"

traced "$work/trace/write" wine "$exe" --gtest_filter='*WritesBlocksOntoTheCard*' </dev/null || status=$?
wineserver -w
# The card's first MiB made blank, whole MiB requests beyond it, the last
# one short, the image's first MiB last.
expect_requests "$work/trace/write" pwrite64 "$loop" "the card was written in MiB requests, its start blank first and the image's last" \
  0 $mib $mib $mib $((2 * mib)) $((written_blocks * 512 - 2 * mib)) 0 $mib
expect_card "$written_blocks" "the loop device holds the written blocks, and the rest as it was"

reset_card
traced "$work/trace/locked" wine "$exe" --gtest_filter='*TakesTheVolumeAndWritesThroughTheLockedHandle*' </dev/null ||
  status=$?
wineserver -w
# The 16 blocks of the locked handle, in one request.
expect_requests "$work/trace/locked" pwrite64 "$loop" "the locked handle wrote its blocks in one request" 0 8192
expect_card 16 "the loop device holds the locked handle's blocks, and the rest as it was"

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

exit "$status"
