#!/bin/bash
# The Windows backend under Wine reading and writing a loop-device card behind
# the drive E: a piece at a time (a MiB of the image read and handed over in
# one call; the dump's first pass as it reads), against dd with
# 1 MiB blocks on the same card from Linux; 64 and 256 MiB, interleaved rounds,
# medians and the ratios of each median to dd's (at most 1.25: at least 0.8 of
# dd's speed). Every
# run starts with the card's cache empty; the backend's times run from the
# open to the close of the device, dd's over the whole command, and each
# write ends with its data on the card (the flush, dd's fsync). Afterwards one
# traced run of each shows the requests that reached the card (strace), with
# their average size. Needs root (losetup).
#
#   bench/windows_card_bench.sh [CROSS_BUILD_DIR, default build-mingw] [ROUNDS, default 5]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build-mingw}"
rounds=${2:-5}
program="$build/bench/windows_card_bench.exe"
need_program "$program"
[[ $(id -u) == 0 ]] || { echo "a loop device needs root" >&2; exit 2; }

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { wineserver -k 2>/dev/null || true; remove_work; }
trap stop_wine EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p # one server for every run, so that no run pays for its start

# "wall cpu" for interleaved_rounds; the backend's own time stands for both.
run_once() { # method image-file card image-path-for-wine
  local seconds
  blockdev --flushbufs "$3"
  case $1 in
    backend-write) seconds=$(wine "$program" '\\.\E:' "$4" write | tr -d '\r' | field seconds) || return 1 ;;
    dd-write) seconds=$(seconds_of dd if="$2" of="$3" bs=1M skip=8 iflag=skip_bytes conv=fsync) ;;
    backend-read) seconds=$(wine "$program" '\\.\E:' "$4" read | tr -d '\r' | field seconds) || return 1 ;;
    dd-read) seconds=$(seconds_of dd if="$3" of="$work/dd.bin" bs=1M) ;;
  esac
  if [[ $1 == backend-write ]] && ! cmp -s <(tail -c +9 "$2") "$3"; then
    echo "the card does not hold the image after $1" >&2
    return 1
  fi
  if [[ $1 == backend-read ]] && ! cmp -s "$work/read.bin" "$3"; then
    echo "the read does not hold the card" >&2
    return 1
  fi
  rm -f "$work/dd.bin"
  echo "$seconds $seconds"
}

# "N requests, average SIZE KiB" of one call on the card in a traced run.
requests_of() { # call card command...
  local call=$1 card=$2
  shift 2
  rm -rf "$work/trace" && mkdir "$work/trace"
  strace -qq -ff -y -e trace=pread64,pwrite64 -o "$work/trace/t" "$@" >/dev/null
  cat "$work/trace"/t.* | grep -E "^$call\\([0-9]+<$card>" | sed -E 's/.*\) += ([0-9]+).*/\1/' |
    awk '$1 > 0 { n++; total += $1 } END { printf "%d requests, average %.0f KiB\n", n, n ? total / n / 1024 : 0 }'
}

for mib in 64 256; do
  make_image "$work/image.Kelpt" $((mib * 2048))
  truncate -s "${mib}M" "$work/card.img"
  loop=$(losetup --find --show "$work/card.img")
  rm -f "$WINEPREFIX/dosdevices/e::"
  ln -s "$loop" "$WINEPREFIX/dosdevices/e::"
  image=$(winepath -w "$work/image.Kelpt" 2>/dev/null)
  read_file=$(winepath -w "$work/read.bin" 2>/dev/null)

  echo "== $mib MiB written onto a loop device ($loop) as \\\\.\\E: =="
  methods=(backend-write dd-write)
  reference_method=dd-write interleaved_rounds "$rounds" run_once "$work/image.Kelpt" "$loop" "$image"
  echo "  traced write: $(requests_of pwrite64 "$loop" wine "$program" '\\.\E:' "$image" write)"

  echo "== $mib MiB read from it =="
  methods=(backend-read dd-read)
  reference_method=dd-read interleaved_rounds "$rounds" run_once "$work/image.Kelpt" "$loop" "$read_file"
  blockdev --flushbufs "$loop"
  echo "  traced read: $(requests_of pread64 "$loop" wine "$program" '\\.\E:' "$read_file" read)"

  losetup -d "$loop"
  rm -f "$work/card.img" "$work/image.Kelpt" "$work/read.bin"
done
