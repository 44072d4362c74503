#!/bin/sh
# Builds the benchmarks (Release, -DZB_BENCH=ON) and prints their figures:
# render speed in multiples of real time, CPU use of real-time playback,
# alias energy of long notes, the peak memory of a ten-minute render and of
# typing floods.
#   bench/bench.sh            build in build/bench
#   BUILD_DIR=dir bench/bench.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZB_BENCH=ON -DZB_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_render bench_playback_cpu bench_alias bench_memory zingbat zingbat-render -j"${JOBS:-6}" >/dev/null
b="$build/bench"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo
"$b/bench_render" --benchmark_counters_tabular=true
echo
"$b/bench_alias"
echo
"$b/bench_memory"
echo
"$b/bench_playback_cpu" "${PLAYBACK_SECONDS:-20}"
echo
python3 "$root/bench/flood_memory.py" "$build/src" "${FLOOD_SECONDS:-30}"
