#!/usr/bin/env bash
# Runs a GoogleTest executable for ctest and reports it skipped (exit 77, the tests'
# SKIP_RETURN_CODE) when it passed only because every one of its tests skipped itself, for
# instance the network tests without root. Any other outcome keeps the executable's own exit
# status: a run with a failure fails, and a run in which at least one test passed passes.
# Usage: gtest_skips.sh EXECUTABLE [ARGS...]
set -u
log=$(mktemp "${TMPDIR:-/tmp}/pebble-gtest.XXXXXX")
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# GoogleTest's summary: "[  PASSED  ] 0 tests." then "[  SKIPPED ] N tests, listed below:".
if ((status == 0)) && grep -q '^\[  PASSED  \] 0 tests\.$' "$log" &&
    grep -qE '^\[  SKIPPED \] [1-9][0-9]* tests?, listed below:$' "$log"; then
    echo "every test skipped itself: reported to ctest as skipped"
    exit 77
fi
exit "$status"
