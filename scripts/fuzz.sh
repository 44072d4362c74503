#!/bin/sh
# Builds the music interpreter's libFuzzer target with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer in build/fuzz, and runs it for a bounded
# time from the seed corpus in tests/fuzz/corpus.
#   scripts/fuzz.sh [SECONDS]      default 60 (or $ZB_FUZZ_SECONDS)
# Exits non-zero on a crash, a leak, a timeout or a failed build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${ZB_FUZZ_SECONDS:-60}}
build="$root/build/fuzz"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZB_FUZZ=ON -DZB_TESTS=ON -DZB_SANITIZE=OFF >/dev/null
cmake --build "$build" --target music_fuzz -j"$jobs"

# New inputs go to a corpus under the build folder; the seeds in the tree
# are only read. Crash inputs land next to it.
work="$build/corpus"
mkdir -p "$work"
# -max_len keeps every input, and so every run's virtual time, small: the
# longest rest is 9000 driver ticks, and 256 bytes hold only so many.
# -timeout catches a text that never ends; one input takes milliseconds.
exec "$build/tests/fuzz/music_fuzz" \
  -max_total_time="$seconds" -max_len=256 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/" \
  "$work" "$root/tests/fuzz/corpus"
