#!/bin/bash
# Sets everything up and runs every test: a normal build, the core and cardimage
# built without the compression libraries, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Qt-free part built
# for Windows and run under Wine, the Windows programs' zip and installer
# (installed and removed under Wine), then the Debian package: built, installed,
# started and removed again. Device tests and the package test need root
# (loop devices, installing); elsewhere they skip with their reason. Every run
# ends with the list of the tests that skipped (scripts/report-skips.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit ctest-results.xml
}

# Every run ends with its skips, whether it passed or not; a skip that is not
# expected fails it where device tests are required.
report_skips() {
  local status=$?
  bash scripts/report-skips.sh build build-plain build-sanitize build-mingw build-windows-package || status=1
  exit "$status"
}
for dir in build build-plain build-sanitize build-mingw build-windows-package; do rm -f "$dir/ctest-results.xml" "$dir/wine-restarts.txt"; done
trap report_skips EXIT

echo "== tests =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARD_BUILD_TESTS=ON
echo "== a build without the compression libraries: the core and cardimage =="
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARD_BUILD_TESTS=ON -DCARD_COMPRESSED_IMAGES=OFF
cmake --build build-plain -j "$jobs" --target no_decompression_test cardimage
ctest --test-dir build-plain --output-on-failure --no-tests=error --output-junit ctest-results.xml \
  -R '^(NoDecompression\.|cardimage_without_packing_test$)'
echo "== tests under AddressSanitizer + UBSan =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCARD_SANITIZE=ON -DCARD_BUILD_TESTS=ON
echo "== Windows backend: cross build, tests under Wine =="
bash scripts/test-windows-cross.sh build-mingw
echo "== Windows programs: the zip, and the installer installed and removed under Wine =="
bash tests/package-windows/test-package-windows.sh build-windows-package
echo "== Debian package: install, start, remove =="
bash tests/package/test-package.sh build-package
