#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmarks too) and runs all tests,
# among them every benchmark program once in its quick mode ("<bench>_quick", label
# "bench": one small iteration each, no figure checked). CTest's summary is the last
# thing it prints.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
B="$top/build"
jobs=$(nproc)
mkdir -p "$B"
echo "Building in $B ..."
if ! { cmake -S "$top" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZL24_BUILD_BENCH=ON && cmake --build "$B" -j "$jobs"; } >"$B/build.log" 2>&1; then
  grep -E 'error|FAILED' "$B/build.log" | head -50
  tail -n 30 "$B/build.log"
  echo "Build failed (full log: $B/build.log)"
  exit 1
fi
cd "$B" && exec ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
