#!/bin/bash
# Lists every test that skipped in the CTest runs of the given build folders
# (the JUnit files their ctest wrote, ctest-results.xml), each with its reason
# as the test printed it. A skip that tests/expected-skips.txt does not list
# fails where device tests are required (CARD_REQUIRE_DEVICE_TESTS=1, as on
# CI): there nothing may pass without having run. Then, for a build run under
# Wine, each program that Wine did not start at once and that was started
# again (scripts/wine-run.sh, wine-restarts.txt in the build folder).
#   scripts/report-skips.sh BUILD_DIR...
set -euo pipefail
cd "$(dirname "$0")/.."

python3 - "$@" <<'PY'
import os
import re
import sys
import xml.etree.ElementTree as ET

def expected_skips(path="tests/expected-skips.txt"):
    expected = {}
    with open(path, encoding="utf-8") as listed:
        for line in listed:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = line.partition(" | ")
            expected[name.strip()] = reason.strip()
    return expected

def reason_of(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r": Skipped$", line) and i + 1 < len(lines):  # GoogleTest: the reason follows
            return lines[i + 1].strip()
        if line.startswith("SKIP   :"):  # Qt Test
            return line[len("SKIP   :"):].strip()
        if line.startswith("skipped: "):  # a test script's own
            return line[len("skipped: "):].strip()
    return "(no reason printed)"

expected = expected_skips()
required = os.environ.get("CARD_REQUIRE_DEVICE_TESTS") == "1"
unexpected = 0
print("== skipped tests ==")
seen = False
for build in sys.argv[1:]:
    results = os.path.join(build, "ctest-results.xml")
    if not os.path.exists(results):
        continue
    for case in ET.parse(results).getroot().iter("testcase"):
        if case.find("skipped") is None:
            continue
        seen = True
        name = case.get("name")
        out = case.find("system-out")
        reason = reason_of(out.text if out is not None and out.text else "")
        if name in expected:
            print(f"{build}: {name}: {reason} (expected: {expected[name]})")
        else:
            unexpected += 1
            print(f"{build}: {name}: {reason} (NOT EXPECTED)")
if not seen:
    print("none")

restart_logs = [(build, os.path.join(build, "wine-restarts.txt")) for build in sys.argv[1:]]
restart_logs = [(build, log) for build, log in restart_logs if os.path.exists(log)]
if restart_logs:
    print("== Wine programs started again after they did not start ==")
    restarted = False
    for build, log in restart_logs:
        with open(log, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                if line.strip():
                    restarted = True
                    print(f"{build}: {line.strip()}")
    if not restarted:
        print("none")

if unexpected and required:
    print(f"{unexpected} test(s) skipped that must run here", file=sys.stderr)
    sys.exit(1)
PY
