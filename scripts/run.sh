#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
# Without a configuration.ini of its own beside the program it runs the demo: the
# reference application server (and an FTP server with the demo templates) on 127.0.0.1
# in the private folder build/demo, a configuration.ini beside the program that points at
# it (marked as the demo's, so later runs may rewrite it), and the demo's settings with
# the test CA. The peers stop when the program ends.
#
# Without a display the program runs in a virtual display (Xvfb); x11vnc shows it on
# 127.0.0.1 only, with a password made for this run, to be reached through an SSH tunnel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
B="$top/build"

echo "Installiere fehlende Pakete ..."
bash "$top/scripts/install-deps.sh"

# The build's step count ("[12/524]" of Ninja) as one line that counts up; on a terminal
# it is rewritten in place, otherwise a line is written at every tenth of the way.
show_progress() {
  local line step total pct last=-1 shown=0
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    step=${BASH_REMATCH[1]}; total=${BASH_REMATCH[2]}
    [ "$total" -gt 0 ] || continue
    pct=$(( step * 100 / total ))
    shown=1
    if [ -t 1 ]; then
      printf '\r  Schritt %d von %d (%d %%) ' "$step" "$total" "$pct"
    elif [ $(( pct / 10 )) -ne "$last" ]; then
      last=$(( pct / 10 ))
      printf '  Schritt %d von %d (%d %%)\n' "$step" "$total" "$pct"
    fi
  done
  if [ -t 1 ] && [ "$shown" -eq 1 ]; then printf '\n'; fi
}

echo "Baue Zelvanto24 und den Demo-Server ... (einige Minuten beim ersten Mal)"
mkdir -p "$B"
log="$B/run-build.log"
if ! { cmake -S "$top" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       NINJA_STATUS="[%f/%t] " cmake --build "$B" -j "$(nproc)" --target Zelvanto24 zl24_testserver; } 2>&1 |
     tee "$log" | show_progress; then
  tail -n 30 "$log" >&2
  echo "Der Bau ist fehlgeschlagen (ganzes Protokoll: $log)." >&2
  exit 1
fi

prog="$B/src/Zelvanto24"
config="$B/src/configuration.ini"
marker="; Demo of scripts/run.sh"
demo="$B/demo"
pids=()

cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${demo_started:-}" ]; then bash "$top/scripts/demo-server.sh" stop "$demo"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_tcp_port() {   # the first free port from $1 on, on 127.0.0.1
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
for p in range(int(sys.argv[1]), int(sys.argv[1]) + 100):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()
PY
}

# A virtual display for a machine without one (with a cookie of its own, like xvfb-run),
# shown through x11vnc when that is installed.
virtual_display() {
  local n disp="" vncport pass
  for n in $(seq 90 190); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=":$n"; break; }
  done
  mkdir -p "$demo"; chmod 700 "$demo"
  export XAUTHORITY="$demo/Xauthority"
  : > "$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add "$disp" . "$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  Xvfb "$disp" -auth "$XAUTHORITY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  # The display is there once its socket is (a busy machine only delays it).
  local waited=0
  until [ -e "/tmp/.X11-unix/X${disp#:}" ]; do
    if ! kill -0 "${pids[-1]}" 2>/dev/null || [ "$waited" -ge 1500 ]; then
      echo "Die virtuelle Anzeige (Xvfb $disp) ist nicht gestartet." >&2
      return 1
    fi
    sleep 0.1; waited=$((waited + 1))
  done
  export DISPLAY=$disp
  echo "Keine Anzeige vorhanden: Zelvanto24 läuft in einer virtuellen Anzeige (Xvfb $disp)."
  if ! command -v x11vnc >/dev/null; then
    echo "x11vnc fehlt, die virtuelle Anzeige kann nicht angesehen werden. Beenden mit Strg+C."
    return
  fi
  vncport=$(free_tcp_port 5900)
  pass=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | cut -c1-8)
  x11vnc -storepasswd "$pass" "$demo/vnc.passwd" >/dev/null 2>&1
  x11vnc -display "$disp" -auth "$XAUTHORITY" -localhost -rfbport "$vncport" -rfbauth "$demo/vnc.passwd" \
    -forever -shared -quiet -o "$demo/x11vnc.log" >/dev/null 2>&1 &
  pids+=($!)
  echo "Ansehen mit VNC (nur auf 127.0.0.1, Port $vncport); von Ihrem Rechner aus:"
  echo "  ssh -L 5900:127.0.0.1:$vncport $(id -un)@$(hostname -f 2>/dev/null || hostname)"
  echo "  dann einen VNC-Viewer mit localhost:5900 verbinden (Passwort für diesen Lauf: $pass)."
  echo "Beenden: Zelvanto24 schließen oder hier Strg+C."
}

start_program() {
  echo "Starte Zelvanto24 ..."
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    virtual_display
  fi
  set +e
  "$prog"
  local rc=$?
  set -e
  return $rc
}

if [ -f "$config" ] && ! head -1 "$config" | grep -qF "$marker"; then
  # An installation's own configuration: the program works against its server.
  start_program
  exit $?
fi

echo "Starte Demo-Server ..."
demo_started=1
port=$(bash "$top/scripts/demo-server.sh" start "$demo" "$B")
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
start_program
