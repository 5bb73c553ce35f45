#!/bin/bash
# Builds the Debian package of Tavrin and Quillon and prints its path on the
# last line. Install it with `apt-get install ./FILE.deb`.
#   bash scripts/package.sh [build dir, default build-package]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package

build=$(realpath -m "${1:-build-package}")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCARD_BUILD_TESTS=OFF -DCARD_SANITIZE=OFF
cmake --build "$build"
rm -rf "$build/deb"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/deb"
debs=("$build"/deb/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || { echo "cpack made no single package in $build/deb" >&2; exit 1; }
echo "${debs[0]}"
