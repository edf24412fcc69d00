#!/usr/bin/env bash
# The quick loop: builds one tree and runs, in one process, the tests a GoogleTest filter names.
set -euo pipefail

usage() {
  cat >&2 <<'USAGE'
Usage: scripts/dev.sh [-j JOBS] [-B BUILD_DIR] [FILTER] [-- TEST_ARGS...]
  FILTER     GoogleTest filter, e.g. 'Playback.*:Notes.*-*Slow*' (default: every test)
  -j JOBS    parallel compile jobs (default: nproc)
  -B DIR     build folder (default: build-dev at the top of the clone)
Tests of suites whose names end in OnScreen run under Xvfb, started only when they are named.
USAGE
  exit 2
}

jobs=$(nproc)
build_dir=
while getopts "j:B:h" option; do
  case "$option" in
    j) jobs=$OPTARG ;;
    B) case "$OPTARG" in /*) build_dir=$OPTARG ;; *) build_dir=$PWD/$OPTARG ;; esac ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))

filter='*'
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  filter=$1
  shift
fi
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || usage
  shift
fi

case "$jobs" in
  '' | *[!0-9]* | 0) echo "dev.sh: -j needs a positive number, not '$jobs'" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."
build_dir=${build_dir:-$PWD/build-dev}
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENWICK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target quenwick_tests

tests="$build_dir/tests/quenwick_tests"
run=("$tests" "--gtest_filter=$filter" "$@")

# Asking the binary which tests the filter selects covers wildcards and negative patterns alike.
selected=$("$tests" --gtest_list_tests "--gtest_filter=$filter")
if grep -Eq '^[A-Za-z]*OnScreen\.' <<<"$selected"; then
  export QUENWICK_SCREENSHOT_DIR="$build_dir/tests/screenshots"
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "${run[@]}"
fi
exec "${run[@]}"
