#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests. CTest's summary is
# the last thing it prints.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
B="$top/build"
jobs=$(nproc)
cmake -S "$top" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$B" -j "$jobs" 2>&1 | grep -v '^\[' || true
cmake --build "$B" -j "$jobs" >/dev/null   # fails the run when the build failed
cd "$B" && exec ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
