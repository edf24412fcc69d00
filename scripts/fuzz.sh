#!/usr/bin/env bash
# A longer fuzzing run than the test command's: builds the fuzz targets and their seeds, then runs
# every target for the given number of seconds (default 3600), all at once. New inputs collect
# in build-fuzz/corpus/<target>; a finding is written to build-fuzz/crash-*, leak-* or timeout-*
# (once fixed, keep it in fuzz/regressions/<target>, which every test run tries again).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-3600}"
scripts/install-deps.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENWICK_BUILD_BENCH=OFF >/dev/null
cmake --build build --target quenwick_fuzz_seeds -j "$(nproc)"
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DFUZZ_SEEDS="$(pwd)/build-fuzz/seeds" >/dev/null
cmake --build build-fuzz -j "$(nproc)"
build/tests/quenwick_fuzz_seeds build-fuzz/seeds

cd build-fuzz
pids=()
for target in fuzz_library_json fuzz_peaks_file fuzz_audio_file fuzz_link_classification fuzz_ytdlp_output; do
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$(pwd)/../scripts/lsan-suppressions.txt:print_suppressions=0" \
    "./$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=131072 \
    -print_final_stats=1 "corpus/$target" "seeds/$target" "../fuzz/regressions/$target" >"$target.log" 2>&1 &
  pids+=($!)
done

status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
echo "Logs in build-fuzz/*.log"
exit $status
