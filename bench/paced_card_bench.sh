#!/bin/bash
# cardimage's dump and write (with its read back) on cards at a reader's
# pace, against dd moving the same bytes in 1 MiB requests: the dump against
# `dd if=CARD bs=1M`, the write against `dd of=CARD bs=1M oflag=direct
# conv=fsync` followed by `cmp` of card and image. A card is a file served
# by the tests' FUSE file server at the model's pace (a time for each
# request, and its bytes at the model's read or write rate), behind a loop
# device shown as a removable disk. Interleaved rounds, medians, ratios to dd.
# Needs root (losetup, FUSE).
#
#   bench/paced_card_bench.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
paced_bench_start "${1:-build}" paced-card-bench
server=
stop_card() {
  [[ -n ${card:-} ]] && losetup -d "$card" 2>/dev/null || true
  card=
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
  umount -l "$memory/mnt" 2>/dev/null || true
}
remove_memory() {
  stop_card
  rm -rf "$memory"
  remove_work
}
trap remove_memory EXIT

# A card of `MiB` random MiB at the given pace; its bytes as an image and as
# a raw file in the temporary folder.
make_card() { # MiB request-us read-bytes-a-second write-bytes-a-second
  random_file "$memory/card.bin" "$1"
  image_of_card "$memory/card.bin"
  serve_paced_file "$memory/mnt" "$memory/card.bin" "$2" "$3" "$4"
  server=$served_pid
  card=$(loop_card "$memory/mnt/card.bin" "$work/sysfs")
  card_store=$memory/card.bin
}
drop_card() {
  stop_card
  rm -rf "${memory:?}/card.bin" "$work/sysfs" "$work"/card.* "$work"/dump.*
}

mib=$((1024 * 1024))
run_model() { # name MiB request-us read-MiB/s write-MiB/s
  echo "== $1: a $2 MiB card, $3 us a request, $4 MiB/s read, $5 MiB/s write; $rounds rounds =="
  make_card "$2" "$3" $(($4 * mib)) $(($5 * mib))
  echo "-- dump"
  # shellcheck disable=SC2034 # read by interleaved_rounds
  methods=(cardimage dd dd-fsync)
  interleaved_rounds "$rounds" dump_once
  echo "-- write with its read back"
  methods=(cardimage dd)
  interleaved_rounds "$rounds" write_once
  drop_card
}
run_model "an MMC card" 64 300 20 20
run_model "a UHS-I card in a USB 3 reader" 128 100 80 40
