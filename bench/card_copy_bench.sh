#!/bin/bash
# cardimage copying one card onto three at once against writing the source's
# image onto one card, each with its read back, on cards at an MMC card's
# pace: files served by the tests' FUSE file server (300 us a request,
# 20 MiB/s each way; a server for each card, one request at a time as a card
# takes them), behind loop devices shown as removable disks. The source card
# holds random bytes. Interleaved rounds, medians, the ratio of the copy to
# the write (the goal: at most 1.15; not asserted). Also the write with and
# without its probe, for the time the probe adds to a card. Every target is
# compared with the source after each round. Needs root (losetup, FUSE).
#
#   bench/card_copy_bench.sh [BUILD_DIR]     (CARD_BENCH_MIB: the cards' size, 64 by default)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
paced_bench_start "${1:-build}" card-copy-bench
trap remove_cards_and_memory EXIT

mib=$((1024 * 1024))
card_mib=${CARD_BENCH_MIB:-64}
rate=$((20 * mib))

blank_targets() {
  blank_cards 1 2 3
  blockdev --flushbufs "${cards[0]}"
}

# One round of a method: the source card onto the three targets at once, or
# the source's image onto the first target (with or without the probe).
copy_round() { # copy|write|write-no-probe
  local times count=1 i
  blank_targets
  case $1 in
    copy) count=3
      times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" copy --yes "${cards[0]}" "${cards[1]}" \
        "${cards[2]}" "${cards[3]}" </dev/null) || return 1 ;;
    write) times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" write --yes "$work/card.Kelpt" \
        "${cards[1]}" </dev/null) || return 1 ;;
    write-no-probe) times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" write --yes --no-probe \
        "$work/card.Kelpt" "${cards[1]}" </dev/null) || return 1 ;;
  esac
  for ((i = 1; i <= count; i++)); do
    cmp -s "$memory/card0.bin" "$memory/card$i.bin" || { echo "card $i differs from the source after $1" >&2; return 1; }
  done
  echo "$times"
}

random_file "$memory/card0.bin" "$card_mib"
image_of_card "$memory/card0.bin"
for i in 0 1 2 3; do start_card "$i"; done

# shellcheck disable=SC2034 # read by interleaved_rounds
methods=(copy write write-no-probe)
export reference_method=write
echo "== a $card_mib MiB MMC card (300 us a request, 20 MiB/s) copied onto three such cards; $rounds rounds =="
echo "-- copy SOURCE T1 T2 T3 against write of the source's image onto T1 (each probed and read back)"
interleaved_rounds "$rounds" copy_round
# shellcheck disable=SC2086 # the times, a word each
read -r _ probed <<<"$(best_and_median ${walls[write]})"
# shellcheck disable=SC2086
read -r _ unprobed <<<"$(best_and_median ${walls[write-no-probe]})"
awk -v p="$probed" -v u="$unprobed" \
  'BEGIN { printf "the probe adds %.3f s to a card'"'"'s write (median with it %.3f s, without %.3f s)\n", p - u, p, u }'
