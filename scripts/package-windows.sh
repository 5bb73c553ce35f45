#!/bin/bash
# Builds the Windows programs (Tavrin, Quillon, cardimage) from Debian with
# mingw-w64 and packs them as a portable zip and a 64-bit NSIS installer
# (packaging/windows/). Prints the zip's path and the installer's path as its
# last two lines.
#   bash scripts/package-windows.sh [build dir, default build-windows-package]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows-package

build=$(realpath -m "${1:-build-windows-package}")
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
compression=$build/_deps/compression
bash scripts/build-windows-compression.sh "$compression"
# -O2, as Debian builds its packages, rather than CMake's -O3 for Release: the
# programs wait for the card, not the processor, and GCC 12 at -O3 warns
# falsely (-Wrestrict) about a string concatenation in cardimage.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCARD_BUILD_PROGRAMS=ON -DCARD_BUILD_TESTS=OFF -DCARD_SANITIZE=OFF \
  -Dzstd_DIR="$compression/lib/cmake/zstd" -Dliblzma_DIR="$compression/lib/cmake/liblzma"
cmake --build "$build" -j "$jobs" --target windowspackage

out=$build/packaging/windows
zips=("$out"/*.zip)
installers=("$out"/*-setup.exe)
((${#zips[@]} == 1)) && [[ -f ${zips[0]} ]] || { echo "no single zip in $out" >&2; exit 1; }
((${#installers[@]} == 1)) && [[ -f ${installers[0]} ]] || { echo "no single installer in $out" >&2; exit 1; }
echo "${zips[0]}"
echo "${installers[0]}"
