#!/usr/bin/env bash
# Installs what is missing, builds Pebblecast with its tests and runs every test.
# Tests that open sockets make their own network namespaces and need root; without root
# they are skipped, and say so.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pebble_install test

jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"
cd build/test
ctest --output-on-failure -j"$jobs"
