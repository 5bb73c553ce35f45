#!/bin/bash
# Builds everything for 64-bit Windows with mingw-w64 (the card image core,
# both transfers, cardimage, and the Win32 programs Tavrin and Quillon) and
# runs the tests under Wine on a virtual X server of its own.
#   bash scripts/test-windows-cross.sh [build dir, default build-mingw]
# Needs g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev, dpkg-dev and deb-src
# entries (scripts/build-windows-compression.sh), wine, wine64, fonts-wine, fonts-noto-cjk,
# xvfb, x11-utils, imagemagick, icoutils and googletest (the sources in
# /usr/src/googletest), all Debian 12 packages (scripts/install-deps.sh test).
# CARD_WINE_DISPLAY=N uses X display :N instead of the first free one.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in x86_64-w64-mingw32-g++-posix wine wineserver Xvfb xwininfo icotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh test" >&2; exit 1; }
done
[[ -f /usr/src/googletest/CMakeLists.txt ]] || { echo "googletest sources are missing" >&2; exit 1; }

build=$(realpath -m "${1:-build-mingw}")
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
gtest_build=$build/_deps/googletest-build
gtest_install=$build/_deps/googletest

# The Wine environment, in which every test below runs: a Wine prefix of the
# build's own, so that nothing depends on ~/.wine, on an X server of its own.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts while the prefix is made
# Each program that Wine did not start and that was started again, tests
# and their discovery alike (scripts/wine-run.sh), listed at the run's end.
export CARD_WINE_RESTART_LOG=$build/wine-restarts.txt
mkdir -p "$build"
: >"$CARD_WINE_RESTART_LOG"
# shellcheck source=scripts/wine-environment.sh
source scripts/wine-environment.sh
trap stop_wine_environment EXIT

start_wine_environment() {
  # Large enough for the file dialogs at 200 %.
  start_virtual_display 1920x1440x24
  [[ -d $WINEPREFIX ]] || wine wineboot --init
  wineserver -w
  configure_wine_registry
  # One server and one set of Wine's own services for every test program
  # (the trap stops them), rather than a fresh start of Wine for each. The
  # services are started here, away from the pipes through which CMake and
  # CTest read a test program's output: holding one, they would keep it open
  # until timeout.
  wineserver -p
  wine wineboot </dev/null >/dev/null 2>&1
}

echo "== googletest for Windows =="
if [[ ! -f $gtest_install/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_install" -Dgtest_disable_pthreads=ON
  cmake --build "$gtest_build" -j "$jobs"
  cmake --install "$gtest_build"
fi

compression=$build/_deps/compression
bash scripts/build-windows-compression.sh "$compression"

echo "== Wine environment =="
start_wine_environment

echo "== build =="
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCARD_BUILD_PROGRAMS=ON -DCARD_TOOLKIT=win32 -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh" \
  -DGTest_DIR="$gtest_install/lib/cmake/GTest" \
  -Dzstd_DIR="$compression/lib/cmake/zstd" -Dliblzma_DIR="$compression/lib/cmake/liblzma"
cmake --build "$build" -j "$jobs"

echo "== tests under Wine =="
ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit ctest-results.xml
echo "== Windows cross build and tests: ${SECONDS} s =="
