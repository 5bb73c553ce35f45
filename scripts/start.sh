#!/bin/bash
# Installs what building and running need (through sudo when not root and
# something is missing), builds, and starts Tavrin (the reader).
# `scripts/start.sh quillon` starts the writer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-tavrin}"
case "$program" in
  tavrin) binary=build/reader/tavrin ;;
  quillon) binary=build/writer/quillon ;;
  *) echo "usage: $0 [tavrin|quillon]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh run
# The tests need packages that running does not; a build tree that
# scripts/test.sh set up keeps its tests.
options=()
[[ -f build/CMakeCache.txt ]] || options=(-DCARD_BUILD_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build build --target "$program"
exec "$binary"
