#!/bin/bash
# cardimage's dump and write (with its read back) on a loop-device card held
# in memory, against dd moving the same bytes in 1 MiB requests: the dump
# against `dd if=CARD bs=1M`, the write against `dd of=CARD bs=1M
# oflag=direct conv=fsync` followed by `cmp` of card and image, as the write's
# read back compares them. Interleaved rounds, medians, ratios to dd, wall and
# CPU time. Then the peak resident size of both commands for a 64 MiB card and
# for the card of the size asked: the transfers hold a few requests, not the
# card. The images are in memory too (/dev/shm), so that the figures are the
# program's, not a disk's. Needs root (losetup) and GNU time (/usr/bin/time).
#
#   bench/whole_request_bench.sh [BUILD_DIR [MiB]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
mib=${2:-512}
cardimage="$build/terminal/cardimage"
need_program "$cardimage"
need_program /usr/bin/time
rounds=${CARD_BENCH_ROUNDS:-5}
memory=$(mktemp -d /dev/shm/whole-request-bench.XXXXXX)
trap 'remove_work; rm -rf "$memory"' EXIT

# A card of `MiB` random MiB in memory, as a removable disk of its own sysfs
# tree; its bytes as an image beside it.
make_card() { # MiB
  local blocks=$(($1 * 2048))
  random_file "$memory/card.bin" "$1"
  card=$(loop_card "$memory/card.bin" "$memory/sysfs")
  python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<ii", int(sys.argv[1]), int(sys.argv[1]) - 1234))' \
    "$blocks" >"$memory/card.Kelpt"
  cat "$card" >>"$memory/card.Kelpt"
  tail -c +9 "$memory/card.Kelpt" >"$memory/card.raw"
}
drop_card() {
  losetup -d "$card"
  rm -rf "$memory"/*
}

dump_once() { # method -> "wall cpu"
  local times
  blockdev --flushbufs "$card"
  case $1 in
    cardimage) times=$(CARDIMAGE_SYSFS_ROOT="$memory/sysfs" timed_run "$cardimage" dump E "$memory/dump.Kelpt") || return 1
      cmp -s "$memory/dump.Kelpt" "$memory/card.Kelpt" || { echo "the dump is not the card" >&2; return 1; } ;;
    dd) times=$(timed_run dd if="$card" of="$memory/dump.Kelpt" bs=1M) || return 1 ;;
  esac
  rm -f "$memory/dump.Kelpt"
  echo "$times"
}

# dd's write, and the comparison of the card with what was written.
dd_write_and_compare() {
  dd if="$memory/card.raw" of="$card" bs=1M oflag=direct conv=fsync && cmp "$memory/card.raw" "$card"
}

write_once() { # method -> "wall cpu"
  local times
  dd if=/dev/zero of="$card" bs=1M oflag=direct conv=fsync status=none
  blockdev --flushbufs "$card"
  case $1 in
    cardimage) times=$(CARDIMAGE_SYSFS_ROOT="$memory/sysfs" timed_run "$cardimage" write --yes "$memory/card.Kelpt" E </dev/null) || return 1 ;;
    dd) times=$(timed_run dd_write_and_compare) || return 1 ;;
  esac
  cmp -s "$memory/card.raw" "$card" || { echo "card differs after $1" >&2; return 1; }
  echo "$times"
}

peak_kib() { # command... -> the peak resident size in KiB
  /usr/bin/time -f '%M' -o "$memory/peak" "$@" >/dev/null 2>&1 </dev/null
  cat "$memory/peak"
}

# shellcheck disable=SC2034 # read by interleaved_rounds
methods=(cardimage dd)
make_card "$mib"
echo "== dump of a $mib MiB card in memory, $rounds rounds =="
interleaved_rounds "$rounds" dump_once
echo "== write of a $mib MiB image onto it, with its read back, $rounds rounds =="
interleaved_rounds "$rounds" write_once
drop_card

echo "== peak resident size (KiB) =="
for size in 64 "$mib"; do
  make_card "$size"
  dump=$(CARDIMAGE_SYSFS_ROOT="$memory/sysfs" peak_kib "$cardimage" dump E "$memory/dump.Kelpt")
  write=$(CARDIMAGE_SYSFS_ROOT="$memory/sysfs" peak_kib "$cardimage" write --yes "$memory/card.Kelpt" E)
  printf '  %5s MiB card: dump %8s KiB   write %8s KiB\n' "$size" "$dump" "$write"
  drop_card
done
