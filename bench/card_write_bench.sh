#!/bin/bash
# The card write of a 64 MiB and a 1 GiB image onto a loop-device card,
# headless (with the card's block size set for the write, and as a user
# without the right to set it, whose card is read ahead instead) and through
# Quillon's window, against dd writing the image's blocks (header skipped) to
# the same device; interleaved rounds, medians and ratios. The headless run's
# two parts are timed as well: the write (until the card is read back, the
# flush included) and the read back of the card, the latter against dd
# reading the card past the cache right after its own write
# (bs=4M iflag=direct). Needs root (losetup) and about 2.5 GiB of space in
# the temporary folder.
#
#   bench/card_write_bench.sh [BUILD_DIR [REFERENCE_BUILD_DIR]]
#
# A reference build (an earlier version, say) is run in the same rounds.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
headless="$build/bench/card_write_bench"
window="$build/bench/writer_window_bench"
need_program "$headless"
reference=""
if [[ -n ${2:-} ]]; then
  reference="$(realpath "$2")/bench/card_write_bench"
  need_program "$reference"
fi

methods=(headless no-sys-admin)
[[ -n $reference ]] && methods+=(reference)
[[ -x $window ]] && methods+=(offscreen)
methods+=(dd)

# The program's line of figures kept in a file, for its parts' times.
keep_figures() { # file program args...
  local file=$1
  shift
  "$@" >"$file"
}

run_once() { # method -> "wall cpu"
  case $1 in
    headless) timed_run keep_figures "$work/figures" "$headless" "$work/sysfs" "$work/card.Kelpt" ;;
    # As a user whose card came from the desktop's disk service: no CAP_SYS_ADMIN.
    no-sys-admin) timed_run setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin \
                    "$headless" "$work/sysfs" "$work/card.Kelpt" ;;
    reference) timed_run "$reference" "$work/sysfs" "$work/card.Kelpt" ;;
    # Includes the window's start (a few tenths of a second).
    offscreen) QT_QPA_PLATFORM=offscreen timed_run "$window" "$work/sysfs" "$work/card.Kelpt" ;;
    dd) timed_run dd if="$work/card.Kelpt" of="$card" bs=512 iflag=skip_bytes skip=8 conv=fsync ;;
  esac
}

# Checks that a run left the image's blocks on the card, and clears the card
# for the next run.
check_card() { # method
  cmp -s -n $((blocks * 512)) <(tail -c +9 "$work/card.Kelpt") "$card" || { echo "card differs after $1" >&2; return 1; }
  blkdiscard -f "$card" 2>/dev/null || dd if=/dev/zero of="$card" bs=1M conv=fsync status=none
}

# The parts of the headless run, and dd's read of the card it has just
# written, one line a round in files of their own (the rounds run in
# subshells).
note_parts() { # method
  case $1 in
    headless)
      field write_only_seconds <"$work/figures" >>"$work/write-only.times"
      field read_back_seconds <"$work/figures" >>"$work/read-back.times" ;;
    dd) seconds_of dd if="$card" of=/dev/null bs=4M iflag=direct count=$((blocks / 8192)) >>"$work/dd-read.times"
        echo >>"$work/dd-read.times" ;;
  esac
}

# Every run starts with the card's cache empty, as with a card just put in;
# its times count only when the card then holds the image.
write_round() { # method
  local times hold status=0
  blockdev --flushbufs "$card"
  # dd's write and read are held together, as Quillon's one descriptor holds
  # its write and read back: the system's cache of the card then stays as
  # the write left it (a last close would empty it) for the read as well.
  [[ $1 != dd ]] || exec {hold}<"$card"
  times=$(run_once "$1") && note_parts "$1" || status=$?
  [[ $1 != dd ]] || exec {hold}<&-
  ((status == 0)) && check_card "$1" && echo "$times"
}

# The medians of the parts against dd's read and today's write.
print_parts() {
  local write_only read_back dd_read reference_median headless_median
  read -r _ write_only <<<"$(best_and_median $(cat "$work/write-only.times"))"
  read -r _ read_back <<<"$(best_and_median $(cat "$work/read-back.times"))"
  read -r _ dd_read <<<"$(best_and_median $(cat "$work/dd-read.times"))"
  awk -v w="$write_only" -v r="$read_back" -v d="$dd_read" -v mib="$image_mib" 'BEGIN {
    printf "  headless parts (medians): write alone %.3fs, read back %.3fs (%.0f MiB/s)\n", w, r, mib / r
    printf "  read back vs dd bs=4M iflag=direct %.3fs (%.0f MiB/s): speed ratio %.2f\n", d, mib / d, d / r }'
  if [[ -n $reference ]]; then
    read -r _ reference_median <<<"$(best_and_median ${walls[reference]})"
    read -r _ headless_median <<<"$(best_and_median ${walls[headless]})"
    awk -v h="$headless_median" -v w="$write_only" -v ref="$reference_median" 'BEGIN {
      printf "  write + read back %.3fs, write alone %.3fs, vs reference (today'"'"'s write) %.3fs: ratios %.2f, %.2f\n",
             h, w, ref, h / ref, w / ref }'
  fi
  rm -f "$work/write-only.times" "$work/read-back.times" "$work/dd-read.times"
}

for image_mib in 64 1024; do
  blocks=$((image_mib * 2048))
  make_image "$work/card.Kelpt" "$blocks"
  # A card of the image's size, its old contents zeros.
  truncate -s $((image_mib * 1024 * 1024)) "$work/card.bin"
  card=$(loop_card "$work/card.bin" "$work/sysfs")
  rounds=5
  echo "== $image_mib MiB image ($blocks blocks) onto $card, $rounds rounds =="
  interleaved_rounds $rounds write_round
  print_parts
  losetup -d "$card"
  rm -f "$work/card.bin" "$work/card.Kelpt" "$work/sysfs" -r
done
