#!/usr/bin/env bash
# Builds one fuzz target (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs it for a given time over the seed corpus kept in fuzz/corpus/TARGET.
#
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#   fuzz/run.sh all SECONDS            each target in turn
#   fuzz/run.sh TARGET 0               replays the seed corpus once and stops
#
# TARGET: board_file, cp932_log, snapshot_paint, datagram. The datagram target makes a network
# namespace of its own before it opens anything, so it needs root.
#
# Inputs that the run finds are kept in a scratch corpus ($PEBBLE_FUZZ_WORK/TARGET/corpus,
# default /tmp/pebble-fuzz), never in the repository; an input that breaks a rule or crashes
# is written to $PEBBLE_FUZZ_WORK/TARGET/artifacts/ and the run ends with a non-zero status.
# The build goes to $PEBBLE_FUZZ_BUILD (default build/fuzz). Installs clang-14 and
# libclang-rt-14-dev when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[[ $# -ge 2 ]] || usage
target=$1
seconds=$2
shift 2
[[ $seconds =~ ^[0-9]+$ ]] || usage

targets=(board_file cp932_log snapshot_paint datagram)
if [[ $target == all ]]; then
    for t in "${targets[@]}"; do
        "$0" "$t" "$seconds" "$@"
    done
    exit 0
fi
known=0
for t in "${targets[@]}"; do [[ $t == "$target" ]] && known=1; done
[[ $known == 1 ]] || { echo "unknown target: $target (one of: ${targets[*]})" >&2; exit 2; }

source scripts/setup.sh
pebble_install fuzz

# Longest input worth trying, by what the target reads of it.
declare -A max_len=([board_file]=4096 [cp932_log]=4096 [snapshot_paint]=2952 [datagram]=8192)

cxx=${CXX:-$(command -v clang++-14 || command -v clang++ || true)}
[[ -n $cxx ]] || { echo "clang++ not found: install clang-14 and libclang-rt-14-dev" >&2; exit 1; }

build=${PEBBLE_FUZZ_BUILD:-$root/build/fuzz}
mkdir -p "$build"
# One build at a time in the build tree: two runs started together would otherwise both
# rebuild the same libraries.
(
    flock 9
    if [[ ! -f $build/CMakeCache.txt ]]; then
        CXX=$cxx cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" -j"$(nproc)" --target "fuzz_$target" >/dev/null
) 9>"$build/.run-lock"

# Leaks that belong to system libraries, not to the program.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=${PEBBLE_FUZZ_WORK:-/tmp/pebble-fuzz}/$target
mkdir -p "$work/corpus" "$work/artifacts"

options=(-max_len="${max_len[$target]}" -timeout=30 -print_final_stats=1 -artifact_prefix="$work/artifacts/")
# Qt fills caches lazily (fonts, glyphs, pixmaps), so after most inputs of the widget targets
# libFuzzer would stop for a full leak scan; that would cost four fifths of the run. Their leaks
# are looked for at exit by the sanitizer pass of the tests, which replays the same corpora,
# and a leak per input would still end the run at the memory limit. -detect_leaks=1 overrides.
[[ $target == board_file ]] || options+=(-detect_leaks=0)
# The widget targets run tens of inputs a second, not thousands: libFuzzer's slow ramp of the
# input length would keep them to short inputs (fewer snapshots, datagrams, lines) for most of
# a run, so they may use the whole length from the start.
[[ $target == board_file ]] || options+=(-len_control=0)
if [[ $seconds == 0 ]]; then
    # Every seed once; nothing is added anywhere.
    options+=(-runs=0)
    "$build/fuzz_$target" "${options[@]}" "$@" "$root/fuzz/corpus/$target"
else
    # New inputs go to the first directory only; the seeds are read, never written.
    options+=(-max_total_time="$seconds")
    "$build/fuzz_$target" "${options[@]}" "$@" "$work/corpus" "$root/fuzz/corpus/$target"
fi
