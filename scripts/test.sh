#!/bin/bash
# Sets everything up and runs every test: a normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Qt-free part built
# for Windows and run under Wine, the Windows programs' zip and installer
# (installed and removed under Wine), then the Debian package: built, installed,
# started and removed again. Device tests and the package test need root
# (loop devices, installing); elsewhere they skip with their reason.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== tests =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARD_BUILD_TESTS=ON
echo "== tests under AddressSanitizer + UBSan =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCARD_SANITIZE=ON -DCARD_BUILD_TESTS=ON
echo "== Windows backend: cross build, tests under Wine =="
bash scripts/test-windows-cross.sh build-mingw
echo "== Windows programs: the zip, and the installer installed and removed under Wine =="
bash tests/package-windows/test-package-windows.sh build-windows-package
echo "== Debian package: install, start, remove =="
bash tests/package/test-package.sh build-package
