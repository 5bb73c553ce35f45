#!/bin/bash
# Sets everything up, builds, and starts Tavrin (the reader).
# `scripts/start.sh quillon` starts the writer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
program="${1:-tavrin}"
case "$program" in
  tavrin) exec build/reader/tavrin ;;
  quillon) exec build/writer/quillon ;;
  *) echo "usage: $0 [tavrin|quillon]" >&2; exit 2 ;;
esac
