#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs each for its share of a
# bounded time from its seed corpus in tests/fuzz/corpus/<target>.
#   scripts/fuzz.sh [SECONDS]   all targets together, default 86 (or $ZB_FUZZ_SECONDS)
#   scripts/fuzz.sh merge [DIR...]
#                               adds to each seed corpus the inputs of
#                               DIR/<target> (default: build/fuzz/corpus, where
#                               the bounded runs put theirs) that add coverage;
#                               the seeds stay as they are
# Exits non-zero on a crash, a leak, a timeout or a failed build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# target:share:max_len. The music interpreter has the most to explore, so
# the largest share. Its -max_len keeps every input, and so every run's
# virtual time, small: the longest rest is 9000 driver ticks, and 256 bytes
# hold only so many. The others take inputs past the 255 characters a
# number reader examines and past the longest key sequence held.
targets="music_fuzz:3:256 command_line_fuzz:2:512 key_decoder_fuzz:2:512 render_options_fuzz:2:512"
shares=9

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZB_FUZZ=ON -DZB_TESTS=ON -DZB_SANITIZE=OFF -DZB_WERROR=ON >/dev/null
for t in $targets; do
  cmake --build "$build" --target "${t%%:*}" -j"$jobs"
done

if [ "${1:-}" = merge ]; then
  shift
  [ $# -eq 0 ] && set -- "$build/corpus"
  for t in $targets; do
    name=${t%%:*}
    for d in "$@"; do
      [ -d "$d/$name" ] || continue
      "$build/tests/fuzz/$name" -merge=1 -max_len="${t##*:}" -timeout=20 -rss_limit_mb=2048 \
        "$root/tests/fuzz/corpus/$name" "$d/$name"
    done
  done
  exit 0
fi

# Each run takes about a second more than its share (loading the corpus,
# the final report), so 86 s of shares make about 90 s in all.
total=${1:-${ZB_FUZZ_SECONDS:-86}}
for t in $targets; do
  name=${t%%:*}
  rest=${t#*:}
  seconds=$((total * ${rest%%:*} / shares))
  [ "$seconds" -lt 1 ] && seconds=1
  # New inputs go to a corpus under the build folder; the seeds in the tree
  # are only read. Crash inputs land next to it. -timeout catches an input
  # that never ends; one input takes milliseconds.
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "fuzz: $name for $seconds s" >&2
  "$build/tests/fuzz/$name" \
    -max_total_time="$seconds" -max_len="${rest#*:}" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$name-" \
    "$work" "$root/tests/fuzz/corpus/$name"
done
