#!/usr/bin/env bash
# Installs what is missing, builds Pebblecast with its tests and runs every test; then builds
# the same tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them again; then
# cross-builds the program for Windows and runs its tests under Wine.
# Tests that open sockets make their own network namespaces and need root; without root
# they are skipped, and say so.
#
# The sanitizer pass is the `sanitizers` presets of CMakePresets.json (build/asan), which hold
# its sanitizer options and the tests it leaves out: what a sanitized build cannot tell anything
# about or would measure wrongly:
#   package.*       install and package the build tree: the shipped program is the plain build
#   core.artwork    checks the picture files with Python; no compiled code
#   net.flood_test  asserts that memory does not grow over a million datagrams, which the
#                   sanitizers' quarantine of freed memory makes untrue by design; the same
#                   datagrams reach the real receive path under the sanitizers in the session
#                   tests and in the replay of the datagram fuzz corpus
# PEBBLE_SKIP_SANITIZE=1 leaves the sanitizer pass out. Last comes the Windows pass (see its
# comment below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pebble_install test

jobs=$(nproc)
status=0

# The code is formatted as .clang-format says.
scripts/check-format.sh || status=1

# The benchmarks and the fuzz targets (with a replaying main) are compiled, not run, so that a
# change that breaks one fails here.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEBBLE_BUILD_BENCHMARKS=ON -DPEBBLE_BUILD_FUZZ_REPLAY=ON -DPEBBLE_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" || status=1

if [[ ${PEBBLE_SKIP_SANITIZE:-0} != 1 ]]; then
    echo "== The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake --preset sanitizers >/dev/null
    cmake --build --preset sanitizers -j"$jobs"
    # Any report fails the test that made it; leaks are looked for when each process ends,
    # except inside system libraries named in the suppressions.
    ctest --preset sanitizers -j"$jobs" || status=1
fi
# The same code cross-built for Windows, its tests run under Wine, its installer and zip made
# and tried there, and its program in one session with the Linux build's (scripts/windows/build.sh).
# On a fresh machine its Qt is built from Debian's source into a cache first: 27 minutes on two
# cores, once (the whole of this script then took 60 minutes). PEBBLE_SKIP_WINDOWS=1 leaves this
# pass out.
if [[ ${PEBBLE_SKIP_WINDOWS:-0} != 1 ]]; then
    echo "== The same code cross-built for Windows, its tests under Wine"
    scripts/windows/build.sh --package --linux-peer build/test/pebblecast || status=1
fi
exit "$status"
