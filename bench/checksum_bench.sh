#!/bin/bash
# The .sha256 check before a write, as the user waits for it: cardimage write
# of an image whose .sha256 names another digest reads the whole image,
# hashes it and refuses before the card is touched. Against `openssl dgst
# -sha256` of the same file, interleaved rounds, medians, the file in the
# page cache for both (read once before the rounds). Needs root (losetup).
#
#   bench/checksum_bench.sh [BUILD_DIR [MiB]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
mib=${2:-1024}
cardimage="$build/terminal/cardimage"
need_program "$cardimage"
rounds=${CARD_BENCH_ROUNDS:-5}
# shellcheck disable=SC2034 # read by interleaved_rounds
reference_method=openssl
methods=(openssl cardimage)
blocks=$((mib * 2048))

make_image "$work/card.Kelpt" "$blocks"
# A digest that is not the image's: the check reads it all, then refuses.
printf '%064d  card.Kelpt\n' 0 >"$work/card.Kelpt.sha256"
head -c $((blocks * 512 + 1024 * 1024)) /dev/zero >"$work/card.bin"
card=$(loop_card "$work/card.bin" "$work/sysfs")
cat "$work/card.Kelpt" >/dev/null

# Status 1 (the checksum's refusal) is the outcome wanted from cardimage.
refused() { "$@"; (($? == 1)); }

check_once() { # method -> "wall cpu"
  case $1 in
    openssl) timed_run openssl dgst -sha256 "$work/card.Kelpt" ;;
    cardimage) CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run refused "$cardimage" write --yes "$work/card.Kelpt" E </dev/null ;;
  esac
}

echo "== the .sha256 check of a $mib MiB image, $rounds rounds =="
interleaved_rounds "$rounds" check_once
cmp -s -n $((blocks * 512)) /dev/zero "$card" || { echo "the card was written" >&2; exit 1; }
echo "the card was left untouched"
