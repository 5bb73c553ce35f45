#!/bin/bash
# cardimage's dump of a loop-device card as a plain image and packed by zstd
# (default level): the time of each against the plain dump's, and the packed
# file's size against `zstd -3` of the plain image. The card is an eighth
# random, the rest zeros (a card with few files on it). Interleaved rounds,
# medians, the card's cache emptied before each dump. Needs root (losetup)
# and about 3 × the size in the temporary folder.
#
#   bench/compressed_dump_bench.sh [BUILD_DIR [MiB]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
mib=${2:-1024}
cardimage="$build/terminal/cardimage"
need_program "$cardimage"
rounds=${CARD_BENCH_ROUNDS:-5}
# shellcheck disable=SC2034 # read by interleaved_rounds
reference_method=plain
methods=(plain zstd)

python3 - "$work/card.bin" "$mib" <<'PY'
import os, sys
path, mib = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as card:
    for m in range(mib):
        card.write(os.urandom(1024 * 1024) if m % 8 == 0 else bytes(1024 * 1024))
PY
card=$(loop_card "$work/card.bin" "$work/sysfs")

packed_dump_once() { # method -> "wall cpu"
  local times image options=()
  case $1 in
    plain) image=$work/dump.Kelpt ;;
    zstd) image=$work/dump.Kelpt.zst options=(--zstd) ;;
  esac
  rm -f "$image"
  blockdev --flushbufs "$card"
  times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" dump "${options[@]}" E "$image") || return 1
  echo "$times"
}

echo "== dump of a $mib MiB card, an eighth random, plain and packed by zstd, $rounds rounds =="
interleaved_rounds "$rounds" packed_dump_once

# The last rounds' files: each the card's image, and the packed one against zstd's own.
cmp -s <(tail -c +9 "$work/dump.Kelpt") "$card" || { echo "the plain dump is not the card" >&2; exit 1; }
zstd -q -d -c "$work/dump.Kelpt.zst" | cmp -s - "$work/dump.Kelpt" ||
  { echo "the packed dump does not unpack to the plain one" >&2; exit 1; }
reference_seconds=$(seconds_of zstd -3 -q -f -o "$work/reference.Kelpt.zst" "$work/dump.Kelpt")
packed=$(stat -c %s "$work/dump.Kelpt.zst")
reference=$(stat -c %s "$work/reference.Kelpt.zst")
echo "sizes: plain $(stat -c %s "$work/dump.Kelpt"), dump --zstd $packed, zstd -3 of the plain image $reference" \
  "($reference_seconds s on its own)"
awk -v p="$packed" -v r="$reference" 'BEGIN { printf "dump --zstd / zstd -3: %.4f\n", p / r }'
