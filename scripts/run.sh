#!/usr/bin/env bash
# Installs what is missing, builds Quenwick (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENWICK_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"

app=build-release/src/app/Quenwick_artefacts/Release/Quenwick
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Built. The application window does not exist yet: so far Quenwick is its library model and its tests."
