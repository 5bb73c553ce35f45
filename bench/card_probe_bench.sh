#!/bin/bash
# cardimage probe on cards claiming 64 GiB at a reader's pace: a good card
# and counterfeit cards that really hold 1, 4, 7.5, 16 and 32 GiB, by
# wrapping (a block kept at its address modulo the real size) and by
# dropping writes beyond it. A card is a sparse file served by the tests'
# FUSE file server at the model's pace (a time for each request, and its
# bytes at the read or write rate), behind a loop device shown as a
# removable disk. Prints each probe's seconds and its verdict line; the goal
# is a probe in 10 s or less, which is not asserted here.
# Needs root (losetup, FUSE).
#
#   bench/card_probe_bench.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
paced_bench_start "${1:-build}" card-probe-bench
server=
stop_card() {
  if [[ -n ${card:-} ]]; then losetup -d "$card" 2>/dev/null || true; fi
  card=
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
  umount -l "$memory/mnt" 2>/dev/null || true
  rm -rf "${memory:?}/card.bin" "$work/sysfs"
}
remove_memory() {
  stop_card
  rm -rf "$memory"
  remove_work
}
trap remove_memory EXIT

gib=$((1024 * 1024 * 1024))
mib=$((1024 * 1024))
claimed=$((64 * gib))
# The MMC model of paced_card_bench.sh: 300 us a request, 20 MiB/s each way.
request_us=300
rate=$((20 * mib))

# One probe of a card claiming 64 GiB served with the fault server's OPTION
# (none: a good card); prints its seconds and what it said.
probe_card() { # name [option]
  truncate -s "$claimed" "$memory/card.bin"
  mkdir -p "$memory/mnt"
  "$server_program" "$memory/mnt" "$memory/card.bin" --request-us=$request_us --read-rate=$rate \
    --write-rate=$rate ${2:+"$2"} &
  server=$!
  for _ in $(seq 100); do
    [[ -e $memory/mnt/card.bin ]] && break
    sleep 0.05
  done
  card=$(loop_card "$memory/mnt/card.bin" "$work/sysfs")
  local start end said status=0
  start=$(date +%s.%N)
  said=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" "$cardimage" probe --yes E 2>&1) || status=$?
  end=$(date +%s.%N)
  awk -v n="$1" -v a="$start" -v b="$end" -v s="$status" -v l="${said%%$'\n'*}" \
    'BEGIN { printf "  %-24s %7.2fs  exit %d  %s\n", n, b - a, s, l }'
  stop_card
}

echo "== cardimage probe, cards claiming 64 GiB; MMC pace: $request_us us a request, 20 MiB/s =="
probe_card "good card"
for real in 1 4 16 32; do
  probe_card "wraps at $real GiB" --wrap-at=$((real * gib))
  probe_card "drops from $real GiB" --drop-writes-from=$((real * gib))
done
probe_card "wraps at 7.5 GiB" --wrap-at=$((15 * gib / 2))
probe_card "drops from 7.5 GiB" --drop-writes-from=$((15 * gib / 2))
