#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all: the micro-benchmarks, start-up and memory
# (in-process, and the real executable under Xvfb seen from outside), and the end-to-end
# measurements on a simulated LAN (board flood and joins; joins quiet and under a flood of the
# longest chat lines). Prints the machine's description, every table, and a summary of the
# figures that docs/performance.md quotes.
#
# Usage: bench/run_benchmarks.sh [BUILD_DIR] [LAN_ROUNDS]
#   BUILD_DIR   default build-bench (made if missing)
#   LAN_ROUNDS  rounds of the end-to-end measurements, default 5
# The end-to-end part needs root (network namespaces), iproute2, Xvfb, xdotool, xwd and
# ImageMagick's convert; without root it is left out. CI compiles the benchmarks and runs none.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
rounds=${2:-5}
out=$build/bench-results
mkdir -p "$out"

echo "== machine"
echo "cpu:      $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "cores:    $(nproc)"
echo "memory:   $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "kernel:   $(uname -sr)"
echo "qt:       $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo unknown)"
echo "compiler: $(c++ --version | head -n1)"
echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at start"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPEBBLE_BUILD_BENCHMARKS=ON -DPEBBLE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target pebble_micro_bench pebble_startup_bench pebble_lan_bench \
    pebble_join_bench pebble_screen_startup_bench pebblecast >/dev/null

echo
echo "== micro-benchmarks (offscreen; 10 repetitions interleaved, medians)"
QT_QPA_PLATFORM=offscreen "$build/bench/pebble_micro_bench" \
    --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
    --benchmark_out="$out/micro.json" --benchmark_out_format=json | grep -E '^Benchmark|_median|^-'

python3 - "$out/micro.json" <<'EOF'
import json, sys, statistics
data = json.load(open(sys.argv[1]))
med = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        med[b["run_name"]] = b["cpu_time"] if b["time_unit"] == "ns" else None
def us(name): return med[name] / 1000
print()
for target in ("", "Pixmap"):
    p, n = us("BM_PaintBoard361" + target), us("BM_NaiveRepaint361" + target)
    print(f"RESULT paint{target or 'Image'}_us {p:.1f}  naive {n:.1f}  ratio {p / n:.3f}")
for case in ("AllChanged", "OneChanged"):
    p, n = us("BM_PaintBoard361" + case), us("BM_NaiveRepaint361")
    print(f"RESULT paint{case}_us {p:.1f}  ratio to naive {p / n:.3f}")
short, long = us("BM_AppendLineFullLog"), us("BM_AppendLongLineFullLog")
print(f"RESULT appendLongLine_us {long:.1f}  short {short:.1f}  ratio {long / short:.1f}")
short, long = us("BM_AppendLineFullLogAndRepaint"), us("BM_AppendLongLineFullLogAndRepaint")
print(f"RESULT appendLongLineAndRepaint_us {long:.1f}  short {short:.1f}  ratio {long / short:.1f}")
log, plain = us("BM_RepaintFullLogOfLongLines"), us("BM_RepaintPlainEditOfLongLines")
print(f"RESULT repaintLogOfLongLines_us {log:.1f}  plain edit {plain:.1f}  ratio {log / plain:.3f}")
EOF

echo
echo "== start-up to the first frame and peak memory (offscreen; 20 starts of each, alternating)"
QT_QPA_PLATFORM=offscreen "$build/bench/pebble_startup_bench" 20 | tee "$out/startup.txt"

echo
echo
echo "== start-up of the real executable under Xvfb, first frame seen from outside (20 starts of each)"
"$build/bench/pebble_screen_startup_bench" 20 | tee "$out/screen_startup.txt"

echo
if [[ $(id -u) -eq 0 ]]; then
    echo "== end to end on a simulated LAN (the program under Xvfb)"
    "$build/bench/pebble_lan_bench" "$rounds" | tee "$out/lan.txt"
    echo
    echo "== joins, quiet and under a flood of the longest chat lines, beside a raw echo"
    "$build/bench/pebble_join_bench" 2000 "$rounds" 10 200 | tee "$out/join.txt"
else
    echo "== end to end: skipped (needs root for network namespaces)"
fi

echo
echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end"
