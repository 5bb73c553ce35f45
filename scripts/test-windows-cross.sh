#!/bin/bash
# Builds everything for 64-bit Windows with mingw-w64 (the card image core,
# both transfers, cardimage, and the Win32 programs Tavrin and Quillon) and
# runs the tests under Wine on a virtual X server of its own.
#   bash scripts/test-windows-cross.sh [build dir, default build-mingw]
# Needs g++-mingw-w64-x86-64-posix, wine, wine64, fonts-wine, fonts-noto-cjk,
# xvfb, imagemagick, icoutils and googletest (the sources in
# /usr/src/googletest), all Debian 12 packages (scripts/install-deps.sh test).
# CARD_WINE_DISPLAY=N uses X display :N instead of the first free one.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in x86_64-w64-mingw32-g++-posix wine wineserver Xvfb icotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh test" >&2; exit 1; }
done
[[ -f /usr/src/googletest/CMakeLists.txt ]] || { echo "googletest sources are missing" >&2; exit 1; }

build=$(realpath -m "${1:-build-mingw}")
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
gtest_build=$build/_deps/googletest-build
gtest_install=$build/_deps/googletest

# ---- The Wine environment: every test below runs in it. ----
# A Wine prefix of the build's own, so that nothing depends on ~/.wine.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts while the prefix is made
xvfb_pid=

stop_wine_environment() {
  wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  true
}
trap stop_wine_environment EXIT

# The first X display number nobody uses (no lock file, no socket).
free_display() {
  local number
  for number in $(seq 90 199); do
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] || { echo "$number"; return; }
  done
  echo "no free X display" >&2
  return 1
}

# A virtual X server for the windows: large enough for the file dialogs at
# 200 %, 24-bit colour so that grabs see the exact colours drawn.
start_virtual_display() {
  local number=${CARD_WINE_DISPLAY:-$(free_display)}
  Xvfb ":$number" -screen 0 1920x1440x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X$number ]] && break
    sleep 0.1
  done
  [[ -e /tmp/.X11-unix/X$number ]] || { echo "Xvfb did not start on :$number" >&2; exit 1; }
  export DISPLAY=:$number
  echo "X display :$number"
}

# The file of an installed Noto CJK face, for Wine's font links.
noto_cjk_file() {
  local file
  file=$(fc-match -f '%{file}' "Noto Sans CJK SC:style=Regular")
  [[ $file == *NotoSansCJK* ]] || { echo "no Noto Sans CJK font: install fonts-noto-cjk" >&2; exit 1; }
  basename "$file"
}

# What the windows need of Wine's registry:
# - no window manager runs, so Wine places and frames the windows itself
#   (Managed=N), as Windows does;
# - the windows' faces ("MS Sans Serif", and "Microsoft Sans Serif" above
#   96 DPI) have no Chinese characters; linked to Noto Sans CJK, the
#   writer's Chinese texts are drawn from it, as Windows links its own faces
#   to its CJK fonts.
configure_wine_registry() {
  local cjk link
  cjk=$(noto_cjk_file)
  link="$cjk,Noto Sans CJK SC"
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  for face in "MS Sans Serif" "Microsoft Sans Serif" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d "$link" /f >/dev/null
  done
}

start_wine_environment() {
  start_virtual_display
  [[ -d $WINEPREFIX ]] || wine wineboot --init
  wineserver -w
  configure_wine_registry
  wineserver -w
  # One server and one set of Wine's own services for every test program
  # (the trap stops them), rather than a fresh start of Wine for each. The
  # services are started here, away from the pipes through which CMake and
  # CTest read a test program's output: holding one, they would keep it open
  # until timeout.
  wineserver -p
  wine wineboot </dev/null >/dev/null 2>&1
}
# ---- end of the Wine environment ----

echo "== googletest for Windows =="
if [[ ! -f $gtest_install/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_install" -Dgtest_disable_pthreads=ON
  cmake --build "$gtest_build" -j "$jobs"
  cmake --install "$gtest_build"
fi

echo "== Wine environment =="
start_wine_environment

echo "== build =="
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCARD_BUILD_PROGRAMS=ON -DCARD_TOOLKIT=win32 -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DGTest_DIR="$gtest_install/lib/cmake/GTest"
cmake --build "$build" -j "$jobs"

echo "== tests under Wine =="
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "== Windows cross build and tests: ${SECONDS} s =="
