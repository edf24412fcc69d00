#!/usr/bin/env bash
# Installs what is missing, builds Quenwick (Release) and starts it.
set -euo pipefail

# Relative paths name files in the caller's folder, not in the clone the program starts from.
args=()
for arg in "$@"; do
  case "$arg" in
    /* | "") args+=("$arg") ;;
    *) args+=("$PWD/$arg") ;;
  esac
done

cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENWICK_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target Quenwick

# The window is an X11 one (a Wayland desktop provides X11 through XWayland).
if [ -z "${DISPLAY:-}" ]; then
  echo "Built build-release/src/app/Quenwick. It needs a desktop (an X display) to open its window." >&2
  exit 1
fi

# Files and folders given here are added to the library, as a drop would add them.
exec build-release/src/app/Quenwick "${args[@]}"
