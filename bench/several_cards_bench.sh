#!/bin/bash
# cardimage writing one image onto three cards at once against writing it
# onto one of them alone, each write with its read back, on cards at an MMC
# card's pace: 64 MiB files served by the tests' FUSE file server (300 us a
# request, 20 MiB/s each way; a server for each card, one request at a time
# as a card takes them), behind loop devices shown as removable disks E, F
# and G. A plain image and the same packed by zstd (unpacked once for the
# three). Interleaved rounds, medians, the ratio of three cards to one (the
# goal: at most 1.15). Every card is compared with the image after each round.
# Needs root (losetup, FUSE).
#
#   bench/several_cards_bench.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
paced_bench_start "${1:-build}" several-cards-bench
trap remove_cards_and_memory EXIT

mib=$((1024 * 1024))
card_mib=64
rate=$((20 * mib))

# One round of a method: the image onto E alone, or onto E, F and G.
write_round() { # one|three image
  local times drives=(E) count=1 i
  [[ $1 == three ]] && drives=(E F G) count=3
  blank_cards 0 1 2
  times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" write --yes "$2" "${drives[@]}" </dev/null) ||
    return 1
  for ((i = 0; i < count; i++)); do
    cmp -s "$work/card.raw" "$memory/card$i.bin" || { echo "card $i differs after $1" >&2; return 1; }
  done
  echo "$times"
}

random_file "$memory/image.bin" "$card_mib"
image_of_card "$memory/image.bin"
rm -f "$memory/image.bin"
zstd -q -3 -c "$work/card.Kelpt" >"$work/card.Kelpt.zst"
for i in 0 1 2; do start_card "$i"; done

# shellcheck disable=SC2034 # read by interleaved_rounds
methods=(three one)
export reference_method=one
echo "== a $card_mib MiB image onto MMC cards (300 us a request, 20 MiB/s); $rounds rounds =="
echo "-- plain image, written and read back: three cards at once against one"
interleaved_rounds "$rounds" write_round "$work/card.Kelpt"
echo "-- the same image packed by zstd"
interleaved_rounds "$rounds" write_round "$work/card.Kelpt.zst"
