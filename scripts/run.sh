#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
# Without a configuration.ini of its own beside the program it runs the demo: the
# reference application server (and an FTP server with the demo templates) on 127.0.0.1
# in the private folder build/demo, a configuration.ini beside the program that points at
# it (marked as the demo's, so later runs may rewrite it), and the demo's settings with
# the test CA. The peers stop when the program ends. Without a display the program runs
# under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
B="$top/build"
cmake -S "$top" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$B" -j "$(nproc)" --target Zelvanto24 zl24_testserver >/dev/null

prog="$B/src/Zelvanto24"
config="$B/src/configuration.ini"
marker="; Demo of scripts/run.sh"

run() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
  else
    "$@"
  fi
}

if [ -f "$config" ] && ! head -1 "$config" | grep -qF "$marker"; then
  # An installation's own configuration: the program works against its server.
  run "$prog"
  exit $?
fi

demo="$B/demo"
port=$(bash "$top/scripts/demo-server.sh" start "$demo" "$B")
trap 'bash "$top/scripts/demo-server.sh" stop "$demo"' EXIT
cat > "$config" <<EOF
$marker (reference server on 127.0.0.1); delete it or replace it by your own.
[REST]
REST_SERVER=127.0.0.1
REST_PORT=$port

[SONSTIGES]
IstTestsystem=1
EOF
export ZL24_SETTINGS="$demo/zelvanto24.ini"
echo "Demo: Anwendungsserver auf https://127.0.0.1:$port (Daten in $demo)"
set +e
run "$prog"
rc=$?
set -e
exit $rc
