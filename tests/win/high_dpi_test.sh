#!/bin/bash
# The window's layout at 1.5 times the design's 96 dpi: runs the layout tests of win_tests
# in a wine prefix of its own whose screen has 144 dpi (wine's LogPixels), without a display
# (wine's null graphics driver), and checks from the test report that they ran at 144 dpi.
#
#   high_dpi_test.sh WIN_TESTS_EXE
#
# wine itself, not the build's emulator: only wine has prefixes and its registry settings,
# and a wrapper fixing its own prefix would have this script change that one.
set -euo pipefail

tests=$1

prefix=$(mktemp -d)
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: the tests need neither, and wineboot would try to fetch them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
finish() {
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap finish EXIT

wine wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f \
    >/dev/null
# The settings count from the next start of the prefix: let this one end first.
wineserver -w

report=$prefix/report.xml
wine "$tests" --gtest_filter='Form1LayoutTest.*' \
    "--gtest_output=xml:Z:${report//\//\\}"
# GoogleTest writes a recorded property as an attribute or as a <property> element.
dpi='dpi="[0-9]*"|name="dpi" value="[0-9]*"'
grep -Eq 'dpi="144"|name="dpi" value="144"' "$report" || {
    echo "the layout tests did not run at 144 dpi: $(grep -Eo "$dpi" "$report" || true)" >&2
    exit 1
}
echo "layout checked at 144 dpi"
