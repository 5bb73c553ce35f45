#!/bin/bash
# Each program's Win32 window through a whole transfer of a fake card (1 GiB
# unless a block count is given) under Wine on a virtual X server, against
# the same transfer with no window and against the window drawn after every
# block as it was before: Tavrin's dump, Quillon's write; interleaved rounds
# (CARD_BENCH_ROUNDS, 3), medians, ratios to the run with no window.
#
#   bench/window_win32_bench.sh [CROSS_BUILD_DIR, default build-mingw] [BLOCKS]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build-mingw}"
blocks=${2:-2097152}
for program in tavrin_window_win32_bench quillon_window_win32_bench; do
  need_program "$build/bench/$program.exe"
done

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source=scripts/wine-environment.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-environment.sh"
stop_all() { stop_wine_environment; remove_work; }
trap stop_all EXIT
start_virtual_display 1920x1440x24
wine wineboot --init >/dev/null 2>&1
wineserver -w
configure_wine_registry
wineserver -p

for program in tavrin_window_win32_bench quillon_window_win32_bench; do
  wine "$build/bench/$program.exe" "$blocks" | tr -d '\r'
done
