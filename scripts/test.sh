#!/usr/bin/env bash
# Installs what is missing, builds Quenwick twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test of both builds in one CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENWICK_SANITIZE=ON -DQUENWICK_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"

# Any sanitizer report ends the test process with a failure.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:exitcode=23"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=23"

# One CTest run over both builds, so that one summary line closes the output.
mkdir -p build-all
cat > build-all/CTestTestfile.cmake <<CTEST
subdirs("$(pwd)/build/tests" "$(pwd)/build-sanitize/tests")
CTEST
cd build-all
exec ctest --output-on-failure -j "$jobs" "$@"
