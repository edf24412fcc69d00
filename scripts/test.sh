#!/usr/bin/env bash
# Installs what is missing, builds Quenwick twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and the fuzz targets with clang's libFuzzer, and runs every test
# of both builds and a bounded run of each fuzz target in one CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's time, printed before the tests start so that CTest's summary stays the last word;
# the tests' own time is CTest's "Total Test time".
phase_times=()
phase_start=$SECONDS
end_phase() {
  local seconds=$((SECONDS - phase_start))
  phase_times+=("$(printf '%-22s %3d min %02d s' "$1" $((seconds / 60)) $((seconds % 60)))")
  phase_start=$SECONDS
}

scripts/install-deps.sh
end_phase "install"

jobs=$(nproc)
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
end_phase "plain build"

# JUCE is compiled with the same flags in both builds: the sanitized one links the plain one's.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENWICK_SANITIZE=ON -DQUENWICK_BUILD_BENCH=OFF -DQUENWICK_JUCE_FROM="$(pwd)/build" >/dev/null
cmake --build build-sanitize -j "$jobs"
end_phase "sanitized build"

# The fuzz targets reach only a few sources and three JUCE modules (fuzz/CMakeLists.txt); each
# tries FUZZ_RUNS inputs from a fixed seed as a test, from seeds that the tests' own generators
# write and the inputs that once failed.
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}" -DFUZZ_RUNS="${FUZZ_RUNS:-20000}" -DFUZZ_SEEDS="$(pwd)/build-fuzz/seeds" >/dev/null
cmake --build build-fuzz -j "$jobs"
build/tests/quenwick_fuzz_seeds build-fuzz/seeds
end_phase "fuzz build and seeds"
echo "Time of each phase:"
printf '  %s\n' "${phase_times[@]}"

# Any sanitizer report ends the test process with a failure.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:exitcode=23"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=23"

# One CTest run over all three builds, so that one summary line closes the output. The sanitized
# suites come first: they hold the longest tests, which should not be left to run alone at the end.
mkdir -p build-all
cat > build-all/CTestTestfile.cmake <<CTEST
subdirs("$(pwd)/build-sanitize/tests" "$(pwd)/build/tests" "$(pwd)/build-fuzz")
CTEST
# As many tests as cores: at half again as many, on two cores, on-screen tests of the sanitized
# build that check a state while it lasts failed more often, and the run was not reliably shorter.
cd build-all
exec ctest --output-on-failure -j "$jobs" "$@"
