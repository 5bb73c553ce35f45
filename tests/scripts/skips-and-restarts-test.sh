#!/bin/bash
# The scripts that say how a run went, on stand-ins made here:
# - run-qt-test.sh: a Qt Test program's skip is a skip (77) only where nothing
#   failed; a failure beside it, a crash, or a failing status of 77 fails;
# - SkipStatus.h (through skip_status_probe): the same for a GoogleTest
#   program that runs as one CTest test;
# - wine-run.sh: a program Wine did not start is started again and noted in
#   CARD_WINE_RESTART_LOG, one that started is not;
# - report-skips.sh: lists the skips and the Wine programs started again, and
#   fails on a skip not expected only where CARD_REQUIRE_DEVICE_TESTS is 1.
#   tests/scripts/skips-and-restarts-test.sh SOURCE_DIR SKIP_STATUS_PROBE
set -uo pipefail
source_dir=$(realpath "$1")
probe=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/skips-and-restarts.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect_status STATUS WHAT COMMAND...
expect_status() {
  local want=$1 what=$2
  shift 2
  "$@" >out.txt 2>&1
  local got=$?
  [[ $got == "$want" ]] || fail "$what: status $got, not $want: $(cat out.txt)"
}

qt=(bash "$source_dir/tests/support-qt/run-qt-test.sh")
expect_status 0 "a Qt program that passed" "${qt[@]}" bash -c 'echo "PASS   : T::a()"'
expect_status 77 "a Qt program that skipped" "${qt[@]}" bash -c 'echo "SKIP   : T::a() no loop devices"'
expect_status 1 "a Qt program that skipped and failed" \
  "${qt[@]}" bash -c 'echo "SKIP   : T::a() no loop devices"; echo "FAIL!  : T::b() wrong"; exit 1'
expect_status 1 "a Qt program that printed a failure and exited 0" \
  "${qt[@]}" bash -c 'echo "SKIP   : T::a() no loop devices"; echo "FAIL!  : T::b() wrong"'
expect_status 1 "a Qt program whose 77 failures would read as a skip" "${qt[@]}" bash -c 'exit 77'
expect_status 134 "a Qt program that skipped, then crashed" \
  "${qt[@]}" bash -c 'echo "SKIP   : T::a() no loop devices"; exit 134'
"${qt[@]}" bash -c 'echo "SKIP   : T::a() the reason"; echo "to stderr" >&2' >out.txt 2>&1
grep -q '^SKIP   : T::a() the reason$' out.txt && grep -q '^to stderr$' out.txt ||
  fail "the Qt program's output is not handed on: $(cat out.txt)"

expect_status 0 "a GoogleTest program that passed" "$probe" --gtest_filter='Probe.Passes'
expect_status 77 "a GoogleTest program that skipped" "$probe" --gtest_filter='Probe.Passes:Probe.Skips'
expect_status 1 "a GoogleTest program that skipped and failed" "$probe" --gtest_filter='Probe.Skips:Probe.Fails'

# A stand-in for Wine that fails silently the first time it is asked, as a
# busy machine's Wine now and then does, and runs the program after.
mkdir bin
cat >bin/wine <<'WINE'
#!/bin/bash
if [[ ! -e $WORK/started-once ]]; then : >"$WORK/started-once"; exit 53; fi
echo "ran $*"
exit 3
WINE
chmod +x bin/wine
export WORK=$work CARD_WINE_RESTART_LOG=$work/wine-restarts.txt
: >"$CARD_WINE_RESTART_LOG"
expect_status 3 "a Wine program started again" env PATH="$work/bin:$PATH" bash "$source_dir/scripts/wine-run.sh" prog.exe --a
grep -qx 'ran prog.exe --a' out.txt || fail "the program started again did not run: $(cat out.txt)"
[[ $(cat wine-restarts.txt) == "prog.exe did not start (status 53, attempt 1) (arguments: --a)" ]] ||
  fail "the restart is not noted: $(cat wine-restarts.txt)"
expect_status 3 "a Wine program started at once" env PATH="$work/bin:$PATH" bash "$source_dir/scripts/wine-run.sh" other.exe
[[ $(wc -l <wine-restarts.txt) == 1 ]] || fail "a program that started is noted: $(cat wine-restarts.txt)"
unset CARD_WINE_RESTART_LOG

# A run's results: one test skipped, which tests/expected-skips.txt does not
# list, and a Wine program started again.
mkdir -p run/build run/build-mingw
cat >run/build/ctest-results.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="Linux" tests="2" failures="0" skipped="1">
  <testcase name="passing_test" classname="passing_test" time="0.1" status="run"><system-out>ok</system-out></testcase>
  <testcase name="skipping_test" classname="skipping_test" time="0.1" status="notrun"><skipped message="Skipped"/><system-out>SKIP   : T::a() device tests need root</system-out></testcase>
</testsuite>
XML
echo "prog.exe did not start (status 53, attempt 1)" >run/build-mingw/wine-restarts.txt
# report-skips.sh reads tests/expected-skips.txt beside its own folder.
mkdir -p run/scripts run/tests
cp "$source_dir/scripts/report-skips.sh" run/scripts/
cp "$source_dir/tests/expected-skips.txt" run/tests/
source_dir_for_report=$work/run
report() {
  (cd run && CARD_REQUIRE_DEVICE_TESTS=$1 bash "$source_dir_for_report/scripts/report-skips.sh" build build-mingw)
}
expect_status 1 "an unexpected skip where device tests are required" report 1
grep -qx 'build: skipping_test: T::a() device tests need root (NOT EXPECTED)' out.txt ||
  fail "the skip is not listed with its reason: $(cat out.txt)"
grep -qx 'build-mingw: prog.exe did not start (status 53, attempt 1)' out.txt ||
  fail "the Wine program started again is not listed: $(cat out.txt)"
for other in yes true 0 ""; do
  expect_status 0 "an unexpected skip with CARD_REQUIRE_DEVICE_TESTS='$other'" report "$other"
done

((failures == 0)) || exit 1
echo "ok: skips told apart from failures, Wine's restarts listed"
