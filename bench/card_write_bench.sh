#!/bin/bash
# The card write of a 64 MiB and a 1 GiB image onto a loop-device card,
# headless (with the card's block size set for the write, and as a user
# without the right to set it, whose card is read ahead instead) and through
# Quillon's window, against dd writing the image's blocks (header skipped) to
# the same device; interleaved rounds, medians and ratios. Needs root
# (losetup) and about 2.5 GiB of space in the temporary folder.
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

# The image: header (block count, then count - 1234, little-endian) and blocks.
make_image() { # path blocks
  python3 - "$1" "$2" <<'PY'
import os, struct, sys
path, blocks = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as image:
    image.write(struct.pack("<ii", blocks, blocks - 1234))
    for _ in range(blocks // 2048):
        image.write(os.urandom(2048 * 512))
PY
}

methods=(headless no-sys-admin)
[[ -n $reference ]] && methods+=(reference)
[[ -x $window ]] && methods+=(offscreen)
methods+=(dd)

run_once() { # method -> "wall cpu"
  case $1 in
    headless) timed_run "$headless" "$work/sysfs" "$work/card.Kelpt" ;;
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

# Every run starts with the card's cache empty, as with a card just put in;
# its times count only when the card then holds the image.
write_round() { # method
  local times
  blockdev --flushbufs "$card"
  times=$(run_once "$1") && check_card "$1" && echo "$times"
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
  losetup -d "$card"
  rm -f "$work/card.bin" "$work/card.Kelpt" "$work/sysfs" -r
done
