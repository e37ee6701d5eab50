#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a
# configuration.ini beside the program it starts the reference application server
# with its demo data on 127.0.0.1 and works against it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
B="$top/build"
cmake -S "$top" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$B" -j "$(nproc)" >/dev/null
exec "$B/src/Zelvanto24" "$@"
