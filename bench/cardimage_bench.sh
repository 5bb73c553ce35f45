#!/bin/bash
# The dump and the write through cardimage against the same transfers run
# headless (card_dump_bench, card_write_bench), on a 64 MiB and a 1 GiB
# loop-device card: cardimage with its standard error on a pseudo-terminal
# (`script`), where it draws its progress line, and on a pipe, where it draws
# nothing; dd for scale. Interleaved rounds, medians, ratios to the headless
# run. The progress line's cost is the terminal run's ratio to the pipe run's.
# Needs root (losetup) and about 3 GiB of space in the temporary folder.
#
#   bench/cardimage_bench.sh [BUILD_DIR [MiB...]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(64 1024)
cardimage="$build/terminal/cardimage"
need_program "$cardimage"
need_program "$build/bench/card_dump_bench"
need_program "$build/bench/card_write_bench"
command -v script >/dev/null || { echo "script (util-linux) is missing" >&2; exit 2; }
rounds=${CARD_BENCH_ROUNDS:-5}
# shellcheck disable=SC2034 # read by interleaved_rounds
reference_method=headless
methods=(headless cardimage-tty cardimage-pipe dd)

# cardimage with all three streams on a pseudo-terminal of `script`'s.
on_terminal() { # command...
  local quoted; quoted=$(printf '%q ' "$@")
  timed_run script -qec "$quoted" /dev/null
}

terminal_dump_once() { # method -> "wall cpu"
  local times
  blockdev --flushbufs "$card"
  case $1 in
    headless) times=$(timed_run "$build/bench/card_dump_bench" "$work/sysfs" "$work/dump.Kelpt") || return 1 ;;
    cardimage-tty) times=$(on_terminal env CARDIMAGE_SYSFS_ROOT="$work/sysfs" "$cardimage" dump E "$work/dump.Kelpt") || return 1 ;;
    cardimage-pipe) times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" dump E "$work/dump.Kelpt") || return 1 ;;
    dd) times=$(timed_run dd if="$card" of="$work/dump.Kelpt" bs=512 conv=fsync) || return 1 ;;
  esac
  if [[ $1 != dd ]] && ! cmp -s <(tail -c +9 "$work/dump.Kelpt") "$card"; then
    echo "$1 made no image of the card" >&2
    return 1
  fi
  rm -f "$work/dump.Kelpt"
  echo "$times"
}

terminal_write_once() { # method -> "wall cpu"
  local times
  blockdev --flushbufs "$card"
  case $1 in
    headless) times=$(timed_run "$build/bench/card_write_bench" "$work/sysfs" "$work/card.Kelpt") || return 1 ;;
    cardimage-tty) times=$(on_terminal env CARDIMAGE_SYSFS_ROOT="$work/sysfs" "$cardimage" write --yes "$work/card.Kelpt" E) || return 1 ;;
    cardimage-pipe) times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" write --yes "$work/card.Kelpt" E </dev/null) || return 1 ;;
    dd) times=$(timed_run dd if="$work/card.Kelpt" of="$card" bs=512 iflag=skip_bytes skip=8 conv=fsync) || return 1 ;;
  esac
  cmp -s -n $((blocks * 512)) <(tail -c +9 "$work/card.Kelpt") "$card" || { echo "card differs after $1" >&2; return 1; }
  blkdiscard -f "$card" 2>/dev/null || dd if=/dev/zero of="$card" bs=1M conv=fsync status=none
  echo "$times"
}

for mib in "${sizes[@]}"; do
  blocks=$((mib * 2048))
  random_file "$work/card.bin" "$mib"
  card=$(loop_card "$work/card.bin" "$work/sysfs")
  echo "== dump of a $mib MiB card ($blocks blocks), $rounds rounds =="
  interleaved_rounds "$rounds" terminal_dump_once
  # The card's bytes as an image, then the card cleared for the writes.
  python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<ii", int(sys.argv[1]), int(sys.argv[1]) - 1234))' \
    "$blocks" > "$work/card.Kelpt"
  cat "$card" >> "$work/card.Kelpt"
  blkdiscard -f "$card" 2>/dev/null || dd if=/dev/zero of="$card" bs=1M conv=fsync status=none
  echo "== write of a $mib MiB image onto the card, $rounds rounds =="
  interleaved_rounds "$rounds" terminal_write_once
  losetup -d "$card"
  rm -rf "$work/card.bin" "$work/card.Kelpt" "$work/sysfs"
done
