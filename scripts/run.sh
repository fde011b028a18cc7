#!/usr/bin/env bash
# Installs what is missing, builds Pebblecast and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pebble_install run

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DPEBBLE_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
exec build/release/pebblecast "$@"
