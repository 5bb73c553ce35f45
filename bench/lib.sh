# shellcheck shell=bash
# The pieces every benchmark script shares: a work folder that goes, with the
# loop devices over files in it, when the script ends; loop-device cards shown
# as removable disks through a sysfs tree of the script's own; and timing.
# Sourced after `set -euo pipefail`:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   bench_start "${1:-build}"        # sets $build and $work
#   need_program "$build/bench/card_dump_bench"

# BUILD_DIR -> $build (absolute) and $work (a fresh folder, removed on exit).
bench_start() {
  # shellcheck disable=SC2034 # for the script that sources this
  build=$(realpath "$1")
  work=$(mktemp -d)
  trap remove_work EXIT
}

# Loop devices are found by backing file: loop_card runs in a subshell when its
# output is captured, so nothing it sets would reach this.
remove_work() {
  losetup -l -n -O NAME,BACK-FILE | awk -v dir="$work/" 'index($2, dir) == 1 {print $1}' |
    xargs -r -n1 losetup -d || true
  rm -rf "$work"
}

need_program() { # path
  [[ -x $1 ]] || { echo "build $1 first" >&2; exit 2; }
}

# For the benchmarks on cards at a reader's pace: cardimage and the tests'
# FUSE file server ($cardimage, $server_program), the rounds ($rounds,
# CARD_BENCH_ROUNDS or 5), and a folder in memory for the cards' bytes
# ($memory), where a write is checked and a card blanked without the pace.
paced_bench_start() { # BUILD_DIR name-of-the-memory-folder
  bench_start "$1"
  # shellcheck disable=SC2034 # for the script that sources this
  cardimage="$build/terminal/cardimage"
  server_program="$build/tests/fault_file_server"
  need_program "$cardimage"
  need_program "$server_program"
  # shellcheck disable=SC2034
  rounds=${CARD_BENCH_ROUNDS:-5}
  memory=$(mktemp -d "/dev/shm/$2.XXXXXX")
}

# Cards side by side at an MMC card's pace (300 us a request, $rate bytes a
# second each way), each served by a FUSE server of its own behind a loop
# device shown as a removable disk: card INDEX from $memory/cardINDEX.bin,
# made $card_mib MiB of zeros where it is missing. `cards` and `servers`
# list them in the order started; stop_cards ends them all, and
# remove_cards_and_memory the memory folder and the work folder too (a trap
# on EXIT for the scripts that start cards so).
servers=() cards=()
# shellcheck disable=SC2154 # card_mib and rate are the script's
start_card() { # index
  local store=$memory/card$1.bin mount=$memory/mnt$1
  [[ -e $store ]] || truncate -s "${card_mib}M" "$store"
  serve_paced_file "$mount" "$store" 300 "$rate" "$rate"
  servers+=("$served_pid")
  cards+=("$(loop_card "$mount/card.bin" "$work/sysfs")")
}
stop_cards() {
  local loop server mount
  for loop in "${cards[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  for server in "${servers[@]}"; do
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
  cards=() servers=()
  for mount in "$memory"/mnt*; do umount -l "$mount" 2>/dev/null || true; done
}
# Blanks the cards of these indices through the files they are served from.
blank_cards() { # index...
  local i
  for i in "$@"; do
    dd if=/dev/zero of="$memory/card$i.bin" bs=1M count="$card_mib" conv=notrunc status=none
    blockdev --flushbufs "${cards[$i]}"
  done
}
remove_cards_and_memory() {
  stop_cards
  rm -rf "$memory"
  remove_work
}

# BACKING-FILE served as MOUNT/card.bin at a card's pace, one request at a
# time: a time for each request, and its bytes at the read or write rate.
# The server's process id in $served_pid.
serve_paced_file() { # mount backing-file request-us read-bytes-a-second write-bytes-a-second
  mkdir -p "$1"
  "$server_program" "$1" "$2" --request-us="$3" --read-rate="$4" --write-rate="$5" &
  served_pid=$!
  for _ in $(seq 100); do
    [[ -e $1/card.bin ]] && break
    sleep 0.05
  done
  [[ -e $1/card.bin ]] || { echo "the file server did not start" >&2; exit 1; }
}

random_file() { # path MiB
  head -c $(($2 * 1024 * 1024)) /dev/urandom > "$1"
}

# A loop device over the file, shown as the only removable disk of a sysfs tree
# at the given root; prints the device's path.
loop_card() { # backing-file sysfs-root
  local loop; loop=$(losetup -f --show "$1")
  local name; name=$(basename "$loop")
  mkdir -p "$2/block/$name" "$2/dev/block"
  echo 1 > "$2/block/$name/removable"
  ln -s "../../block/$name" "$2/dev/block/$(cat "/sys/block/$name/dev")"
  echo "$loop"
}

seconds_of() { # command... -> elapsed seconds; the command's output is dropped
  local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# The number after NAME= in the benchmark program's line on standard input
# (NAME may be a pattern).
field() { # NAME
  sed -E "s/.*$1=([0-9.]+).*/\\1/"
}

best_and_median() { # times... -> "best median"
  printf '%s\n' "$@" | sort -g |
    awk '{ t[NR] = $1 } END { printf "%s %s", t[1], (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'
}

# Runs the command once, its output dropped; prints "wall cpu" in seconds, cpu
# being the command's user and system time. On a machine shared with other
# work, the CPU time is the steadier figure.
timed_run() { # command... ; prints nothing and fails when the command failed
  local TIMEFORMAT='%R %U %S' report wall user sys status=0
  report=$({ time "$@" >/dev/null 2>&1; } 2>&1) || status=$?
  ((status == 0)) || { echo "failed with status $status: $*" >&2; return 1; }
  read -r wall user sys <<<"$report"
  awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f %.3f", w, u + s }'
}

# The median and best of each method's times (the associative arrays `walls`
# and `cpus`, "method" -> " t1 t2 ..."), and the ratio of each median to the
# reference method's.
print_medians() { # reference-method methods...
  local reference=$1 method best median ref_median cpu_median ref_cpu_median
  shift
  read -r _ ref_median <<<"$(best_and_median ${walls[$reference]})"
  read -r _ ref_cpu_median <<<"$(best_and_median ${cpus[$reference]})"
  echo "  method          wall: median    best  ratio     cpu: median  ratio   (ratios: median / $reference)"
  for method in "$@"; do
    read -r best median <<<"$(best_and_median ${walls[$method]})"
    read -r _ cpu_median <<<"$(best_and_median ${cpus[$method]})"
    awk -v m="$method" -v b="$best" -v med="$median" -v r="$ref_median" -v c="$cpu_median" -v rc="$ref_cpu_median" \
      'BEGIN { printf "  %-14s %12.3fs %7.3fs  %5.2f %12.3fs  %5.2f\n", m, med, b, med / r, c, c / rc }'
  done
}

# Runs every method of the array `methods` once a round, in turn, so that a
# busy spell of the machine falls on all of them alike; prints each round's
# times, then the medians against dd (or the method named by
# $reference_method); the times stay in `walls` and `cpus` until the next
# call. RUN METHOD ARGS... prints "wall cpu", and nothing when the run failed.
interleaved_rounds() { # rounds run-function args...
  local rounds=$1 run=$2 round method line wall cpu i count=${#methods[@]}
  shift 2
  declare -gA walls=() cpus=()
  for round in $(seq "$rounds"); do
    line="round $round (wall/cpu):"
    # Each round starts one method further on: a method that leaves work
    # behind (dirty pages, a card still busy) slows the next, and no method
    # is always the one after it.
    for ((i = 0; i < count; i++)); do
      method=${methods[$(((round - 1 + i) % count))]}
      read -r wall cpu <<<"$("$run" "$method" "$@")"
      [[ -n $wall ]] || { echo "$method failed in round $round" >&2; exit 1; }
      walls[$method]+=" $wall" cpus[$method]+=" $cpu"
      line+=" $method ${wall}/${cpu}s"
    done
    echo "$line"
  done
  print_medians "${reference_method:-dd}" "${methods[@]}"
}

# An image file of random blocks: the header (block count, then count - 1234,
# little-endian), then the blocks, in whole MiB.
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

# What the transfer rounds below stand on: $cardimage, the card's device
# $card, shown as drive E by the sysfs tree $work/sysfs, $card_store where
# the card's bytes can be compared after a write (the device itself, or the
# file behind it), and the card's bytes as $work/card.Kelpt and $work/card.raw
# (image_of_card). blank_card may be defined anew by a script whose card has
# a quicker way to be blanked.

# The card's bytes as an image and as a raw file in the work folder: what a
# dump of the card must give, and what a write puts on it.
image_of_card() { # file holding the card's bytes
  local blocks=$(($(stat -c %s "$1") / 512))
  python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<ii", int(sys.argv[1]), int(sys.argv[1]) - 1234))' \
    "$blocks" >"$work/card.Kelpt"
  cat "$1" >>"$work/card.Kelpt"
  tail -c +9 "$work/card.Kelpt" >"$work/card.raw"
}

# Blanks the card: through the file it is served from when there is one
# ($card_store a regular file: the same bytes, without the card's pace),
# else through the device.
blank_card() {
  if [[ -f ${card_store:-} ]]; then
    dd if=/dev/zero of="$card_store" bs=1M count="$(($(stat -c %s "$card_store") / 1048576))" conv=notrunc status=none
  else
    dd if=/dev/zero of="$card" bs=1M count="$(($(blockdev --getsize64 "$card") / 1048576))" oflag=direct conv=fsync status=none
  fi
}

# One dump by cardimage (with its .sha256 too) or by dd; prints "wall cpu".
dump_once() { # cardimage|cardimage-sha256|dd|dd-fsync
  local times
  blockdev --flushbufs "$card"
  case $1 in
    cardimage) times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" dump E "$work/dump.Kelpt") || return 1
      cmp -s "$work/dump.Kelpt" "$work/card.Kelpt" || { echo "the dump is not the card" >&2; return 1; } ;;
    cardimage-sha256)
      times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" dump --sha256 E "$work/dump.Kelpt") || return 1
      cmp -s "$work/dump.Kelpt" "$work/card.Kelpt" || { echo "the dump is not the card" >&2; return 1; }
      (cd "$work" && sha256sum --quiet -c dump.Kelpt.sha256) || { echo "the .sha256 does not match" >&2; return 1; }
      rm -f "$work/dump.Kelpt.sha256" ;;
    dd) times=$(timed_run dd if="$card" of="$work/dump.Kelpt" bs=1M) || return 1 ;;
    # The dump forces its image to disk before "done"; dd does so only when told.
    dd-fsync) times=$(timed_run dd if="$card" of="$work/dump.Kelpt" bs=1M conv=fsync) || return 1 ;;
  esac
  rm -f "$work/dump.Kelpt"
  echo "$times"
}

# dd's write, and the comparison of the card with what was written.
dd_write_and_compare() {
  dd if="$work/card.raw" of="$card" bs=1M oflag=direct conv=fsync && cmp "$work/card.raw" "$card"
}

# One write with its read back by cardimage, or by dd and cmp, onto a blanked
# card; prints "wall cpu".
write_once() { # cardimage|dd
  local times
  blank_card
  blockdev --flushbufs "$card"
  case $1 in
    cardimage) times=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" timed_run "$cardimage" write --yes "$work/card.Kelpt" E </dev/null) || return 1 ;;
    dd) times=$(timed_run dd_write_and_compare) || return 1 ;;
  esac
  cmp -s "$work/card.raw" "$card_store" || { echo "card differs after $1" >&2; return 1; }
  echo "$times"
}
