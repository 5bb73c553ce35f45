#!/bin/bash
# cardimage writing the same image onto a loop-device card as a plain image
# file and packed by zstd, xz and gzip: the packed images are decompressed on
# a thread of their own while the card is written, so a decoder faster than
# the card should cost next to nothing. The image is half random, half zeros
# (a card's used and empty space). Interleaved rounds, medians, ratios to the
# plain image's write; the tools' own decompression to /dev/null for scale.
# Needs root (losetup) and about 4 × the size in the temporary folder.
#
#   bench/compressed_write_bench.sh [BUILD_DIR [MiB]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
mib=${2:-256}
cardimage="$build/terminal/cardimage"
need_program "$cardimage"
rounds=${CARD_BENCH_ROUNDS:-3}
# shellcheck disable=SC2034 # read by interleaved_rounds
reference_method=plain
methods=(plain zstd xz gzip zstd-d xz-d)
blocks=$((mib * 2048))

python3 - "$work/card.Kelpt" "$blocks" <<'PY'
import os, struct, sys
path, blocks = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as image:
    image.write(struct.pack("<ii", blocks, blocks - 1234))
    for mib in range(blocks // 2048):
        image.write(os.urandom(1024 * 1024) if mib % 2 == 0 else bytes(1024 * 1024))
PY
zstd -q -c "$work/card.Kelpt" > "$work/card.Kelpt.zst"
xz -T0 -1 -c "$work/card.Kelpt" > "$work/card.Kelpt.xz"
gzip -1 -c "$work/card.Kelpt" > "$work/card.Kelpt.gz"
head -c $((blocks * 512)) /dev/zero > "$work/card.bin"
card=$(loop_card "$work/card.bin" "$work/sysfs")
ls -l "$work"/card.Kelpt*

packed_write_once() { # method -> "wall cpu"
  local times image
  case $1 in
    plain) image=$work/card.Kelpt ;;
    zstd) image=$work/card.Kelpt.zst ;;
    xz) image=$work/card.Kelpt.xz ;;
    gzip) image=$work/card.Kelpt.gz ;;
    zstd-d) timed_run zstd -q -d -c "$work/card.Kelpt.zst"; return ;;
    # xz's decoder on one thread, as the write runs it: the most a .xz write can go.
    xz-d) timed_run xz -T1 -d -c "$work/card.Kelpt.xz"; return ;;
  esac
  blockdev --flushbufs "$card"
  times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" write --yes "$image" E </dev/null) || return 1
  cmp -s -n $((blocks * 512)) <(tail -c +9 "$work/card.Kelpt") "$card" || { echo "card differs after $1" >&2; return 1; }
  blkdiscard -f "$card" 2>/dev/null || dd if=/dev/zero of="$card" bs=1M conv=fsync status=none
  echo "$times"
}

echo "== write of a $mib MiB image ($blocks blocks), plain and packed, $rounds rounds =="
interleaved_rounds "$rounds" packed_write_once
