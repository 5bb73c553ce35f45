#!/bin/bash
# The headless card dump against dd on the same loop-device card, 64 MiB and
# 1 GiB, in interleaved rounds (medians and ratios to `dd bs=1M conv=fsync`,
# which forces its copy to disk as the dump forces its image; `dd bs=512
# conv=fsync` moves the blocks one by one, as the dump hands them on); and
# the dump's peak memory for a 16 MiB and a 1 GiB card. Needs root (losetup) and about 3 GiB of space
# in the temporary folder.
#
#   bench/card_dump_bench.sh [BUILD_DIR [REFERENCE_BUILD_DIR]]
#
# A reference build (an earlier version, say) is run in the same rounds.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
bench="$build/bench/card_dump_bench"
need_program "$bench"
reference=""
if [[ -n ${2:-} ]]; then
  reference="$(realpath "$2")/bench/card_dump_bench"
  need_program "$reference"
fi

# A loop device over MiB of random bytes, shown as the only removable disk.
make_card() { # MiB sysfs-root
  random_file "$work/card-$1.bin" "$1"
  loop_card "$work/card-$1.bin" "$2"
}

# Every run starts with the card's cache empty, as with a card just put in.
run_once() { # method card sysfs -> "wall cpu", nothing when the run failed
  local times
  blockdev --flushbufs "$2"
  case $1 in
    dump) times=$(timed_run "$bench" "$3" "$work/dump.Kelpt") || return 1 ;;
    reference) times=$(timed_run "$reference" "$3" "$work/dump.Kelpt") || return 1 ;;
    dd) times=$(timed_run dd if="$2" of="$work/dd.bin" bs=512 conv=fsync) || return 1 ;;
    dd-1M) times=$(timed_run dd if="$2" of="$work/dd.bin" bs=1M conv=fsync) || return 1 ;;
  esac
  # A dump counts only when its image holds the card.
  if [[ $1 != dd* ]] && ! cmp -s <(tail -c +9 "$work/dump.Kelpt") "$2"; then
    echo "$1 made no image of the card" >&2
    return 1
  fi
  rm -f "$work/dump.Kelpt" "$work/dd.bin"
  echo "$times"
}

methods=(dump)
[[ -n $reference ]] && methods+=(reference)
methods+=(dd dd-1M)
# shellcheck disable=SC2034 # read by interleaved_rounds
reference_method=dd-1M
for mib in 64 1024; do
  card=$(make_card $mib "$work/sysfs$mib")
  rounds=5
  echo "== $mib MiB card ($((mib * 2048)) blocks), $rounds rounds =="
  interleaved_rounds $rounds run_once "$card" "$work/sysfs$mib"
  if ((mib == 1024)); then
    peak_large=$("$bench" "$work/sysfs$mib" "$work/mem.Kelpt" | field peak_rss_kib)
    rm -f "$work/mem.Kelpt"
  fi
  losetup -d "$card"
  rm -f "$work/card-$mib.bin"
done

card=$(make_card 16 "$work/sysfs16")
peak_small=$("$bench" "$work/sysfs16" "$work/mem.Kelpt" | field peak_rss_kib)
losetup -d "$card"
echo "peak memory: 16 MiB card $peak_small KiB, 1 GiB card $peak_large KiB"
