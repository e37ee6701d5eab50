#!/usr/bin/env bash
# The peers of the demo, all on 127.0.0.1, in a private folder (mode 0700):
#   the reference application server with its demo data (a test CA and a certificate made
#   into DIR/certs), which also serves the software terms and the demo's update (a newer
#   version, its release notes and a signed setup that installs nothing);
#   an FTP server (pyftpdlib, when installed; the account may write) on DIR/ftp with the
#   demo report templates, the occupation list rn24/vorlagen/Berufe.csv (Windows-1252, as
#   the program reads it) and every folder the program uses: <product>/vorlagen,
#   <product>/vorlagen/police and <product>/vertraege_gvo for rn24, kx24 and wd24.
# The database DIR/demo.sqlite and the FTP folder are kept between starts (what the demo
# stored stays); removing DIR/demo.sqlite starts both anew.
# It writes DIR/zelvanto24.ini, the program's settings for the demo (server, CA, FTP,
# update host and the key of the demo's update), and DIR/port.
# The demo's local offers (data/server/angebote, written by zl24_demo_angebot as the
# program writes them) go into DIR/angebote and from there into the offers folder the
# program opens, ZL24/Angebote of the documents folder (ZL24_DEMO_DOKUMENTE, else the XDG
# documents folder, else ~/Documents), where no file of that name is yet.
# usage: demo-server.sh start DIR BUILD_DIR      (prints the server's port)
#        demo-server.sh stop DIR
set -euo pipefail
cmd=${1:?start|stop}; D=${2:?folder}
top=$(cd "$(dirname "$0")/.." && pwd)

stop() {
  local f pid
  for f in server ftp; do
    [ -s "$D/$f.pid" ] || continue
    pid=$(cat "$D/$f.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$D/$f.pid"
  done
}

# A peer that a busy machine only delays gets this long (seconds) to become ready.
wait_limit=${ZL24_PEER_WAIT:-150}

# Waits until the command succeeds, while the process PID lives, at most wait_limit
# seconds; false when it ended or did not get ready in time.
# usage: wait_ready PID COMMAND...
wait_ready() {
  local pid=$1; shift
  local deadline=$((SECONDS + wait_limit))
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# The FTP server's folder: templates, the occupation list and the folders the program
# reads from or writes into (the household product uploads its contract XML into
# kx24/vertraege_gvo). What the program uploaded stays as long as the demo's database
# stays; with a new database (FRESH=1) the folder starts anew too. The templates and
# lists are the demo's own and are put in place at every start.
prepare_ftp_root() {
  local fresh=$1 root="$D/ftp" p lower f rel
  if [ "$fresh" = 1 ]; then rm -rf "$root"; fi
  for p in RN24 KX24 WD24; do
    lower=$(echo "$p" | tr 'A-Z' 'a-z')
    rm -rf "$root/$lower/vorlagen"
    mkdir -p "$root/$lower/vorlagen/police" "$root/$lower/vertraege_gvo"
    for f in "$top"/data/templates/Vorlage_*_"$p".fr3; do
      [ -e "$f" ] || continue
      case "$(basename "$f")" in
        Vorlage_Police_*) cp "$f" "$root/$lower/vorlagen/police/" ;;
        *) cp "$f" "$root/$lower/vorlagen/" ;;
      esac
    done
  done
  # The confirmation PDF of sent mails belongs to the household product's templates.
  cp "$top/data/templates/Vorlage_Email_Bestaetigung.fr3" "$root/kx24/vorlagen/"
  # Further files of the demo's FTP server; lists (*.csv) in the system's ANSI code page.
  (cd "$top/data/server/ftp" && find . -type f) | while read -r rel; do
    mkdir -p "$(dirname "$root/$rel")"
    case "$rel" in
      *.csv) iconv -f UTF-8 -t WINDOWS-1252 "$top/data/server/ftp/$rel" > "$root/$rel" ;;
      *) cp "$top/data/server/ftp/$rel" "$root/$rel" ;;
    esac
  done
}

start_ftp() {
  /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || return 1
  local root="$D/ftp" port pasv
  port=$(free_port); pasv=$(( (port % 20000) + 30000 ))
  FTP_USER=demo
  FTP_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  nohup /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -w -u "$FTP_USER" -P "$FTP_PASSWORD" \
    -d "$root" -r "$pasv-$((pasv+20))" >"$D/ftp.log" 2>&1 &
  echo $! > "$D/ftp.pid"
  if ! wait_ready "$(cat "$D/ftp.pid")" \
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),5)"; then
    echo "Der FTP-Server der Demo ist nicht gestartet (siehe $D/ftp.log)." >&2
    return 1
  fi
  FTP_PORT=$port
}

# The demo's update: a version one step newer than the program's, its release notes and a
# harmless setup (data/update), signed with an Ed25519 key made for this demo run. The
# private half stays in DIR (demo only); the public half goes into the demo's settings.
# The reference server answers updatechecker.php?mode=M with zl24_update/updatechecker/M.txt.
make_update() {
  local up="$D/files/zl24_update" version newer setup key="$D/demo-update-signing.key"
  version=$(sed -n 's/^project(Zelvanto24 VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
  version=${version:-1.0.0.1}
  newer=$(echo "$version" | awk -F. -v OFS=. '{ $NF = $NF + 1; print }')
  setup="Zelvanto24-Setup-$newer-Demo.run"
  rm -rf "$up"; mkdir -p "$up/updatechecker"
  sed "s/{VERSION}/$newer/g" "$top/data/update/Zelvanto24-Demo-Setup.sh" > "$up/$setup"
  rm -f "$key"
  (umask 077; openssl genpkey -algorithm ed25519 -out "$key")
  openssl pkeyutl -sign -rawin -inkey "$key" -in "$up/$setup" | base64 -w 64 > "$up/$setup.sig"
  UPDATE_KEY=$(openssl pkey -in "$key" -pubout | sed '1d;$d' | tr -d '\n')
  printf '%s\n' "$newer" > "$up/updatechecker/version.txt"
  # The check at program start (the first question after the server started) finds the
  # program's own version: the demo offers its update only through "Update suchen".
  mkdir -p "$up/updatechecker/start"
  printf '%s\n' "$version" > "$up/updatechecker/start/version.txt"
  sed -e "s/{VERSION}/$newer/g" -e "s/{AKTUELL}/$version/g" "$top/data/update/Versionshinweise.txt" \
    > "$up/updatechecker/new.txt"
  printf '%s\n' "$setup" > "$up/updatechecker/fileUpdateSetup.txt"
  printf '%s\n' "$setup" > "$up/updatechecker/fileUpdateSetupPolicierung.txt"
}

# The documents folder the program uses (as Qt finds it): XDG_DOCUMENTS_DIR of the
# user's dirs file, else ~/Documents; ZL24_DEMO_DOKUMENTE replaces it.
documents_dir() {
  local dir="" conf="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
  if [ -n "${ZL24_DEMO_DOKUMENTE:-}" ]; then echo "$ZL24_DEMO_DOKUMENTE"; return; fi
  if [ -r "$conf" ]; then
    dir=$(sed -n 's/^XDG_DOCUMENTS_DIR="\(.*\)"$/\1/p' "$conf" | tail -1)
    dir=${dir//\$HOME/$HOME}
  fi
  if [ -z "$dir" ] || [ "$dir" = "$HOME" ] || [ "$dir" = "$HOME/" ]; then dir="$HOME/Documents"; fi
  echo "$dir"
}

# The demo's offers: written into DIR/angebote, then copied into the program's offers
# folder where no file of the same name is (an offer the user changed stays his).
make_offers() {
  local B=$1 out="$D/angebote" target f
  rm -rf "$out"
  if ! "$B/testserver/zl24_demo_angebot" "$top/data/server" "$out" >/dev/null; then
    echo "Die Demo-Angebote konnten nicht geschrieben werden." >&2
    return 1
  fi
  target="$(documents_dir)/ZL24/Angebote"
  mkdir -p "$target"
  for f in "$out"/*; do
    [ -e "$f" ] || continue
    [ -e "$target/$(basename "$f")" ] || cp "$f" "$target/"
  done
}

start() {
  local B=${1:?build folder} port fresh=0
  stop
  # The server makes its database when there is none: the demo starts anew.
  if [ ! -e "$D/demo.sqlite" ]; then
    fresh=1
    rm -f "$D/demo.sqlite-wal" "$D/demo.sqlite-shm"   # a journal of the removed database
  fi
  mkdir -p "$D"; chmod 700 "$D"
  bash "$top/scripts/make-test-certs.sh" "$D/certs"
  mkdir -p "$D/files/rich_files/attachments/Quintara_Unterlagen/Rondavia24"
  make_update
  make_offers "$B" || true

  : > "$D/server.out"
  nohup "$B/testserver/zl24_testserver" --port 0 --cert "$D/certs/server.pem" --key "$D/certs/server.key" \
    --files "$D/files" --db "$D/demo.sqlite" --data "$top/data/server" --demo --clerk "$(id -un)" --quiet \
    >"$D/server.out" 2>"$D/server.log" &
  echo $! > "$D/server.pid"
  # The server writes "PORT <n>" once it listens.
  wait_ready "$(cat "$D/server.pid")" grep -q '^PORT [0-9]*$' "$D/server.out" || true
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$D/server.out" | head -1)
  if [ -z "$port" ]; then
    echo "Der Demo-Server ist nicht gestartet (siehe $D/server.log)." >&2
    stop; exit 1
  fi
  echo "$port" > "$D/port"

  # The software terms: any of the one-page documents the server made will do.
  terms="$D/files/rich_files/attachments/Quintara_Unterlagen/Rondavia24/AGB_Software.pdf"
  if [ ! -s "$terms" ]; then
    pdf=$(find "$D/files" -name '*.pdf' -size +0 | head -1 || true)
    [ -n "$pdf" ] && cp "$pdf" "$terms"
  fi

  FTP_PORT=""; FTP_USER=""; FTP_PASSWORD=""
  prepare_ftp_root "$fresh"
  start_ftp || true

  umask 077
  {
    echo "; Settings of the demo (scripts/demo-server.sh): everything on 127.0.0.1."
    echo "[Anwendungsserver]"
    echo "Host=127.0.0.1"
    echo "Port=$port"
    echo "CaDatei=certs/ca.pem"
    echo "[Update]"
    echo "Host=127.0.0.1:$port/files"
    echo "Signaturschluessel=$UPDATE_KEY"
    echo "[Dokumente]"
    echo "SoftwareAGBHost=127.0.0.1:$port/files"
    echo "NutzungsbedingungenUrl=https://127.0.0.1:$port/files/Nutzungsbedingungen.pdf"
    if [ -n "$FTP_PORT" ]; then
      echo "[FTP]"
      echo "Host=127.0.0.1"
      echo "Port=$FTP_PORT"
      echo "Benutzer=$FTP_USER"
      echo "Passwort=$FTP_PASSWORD"
    fi
  } > "$D/zelvanto24.ini"
  echo "$port"
}

case "$cmd" in
  start) start "${3:-$top/build}" ;;
  stop) stop ;;
  *) echo "usage: demo-server.sh start DIR BUILD_DIR | stop DIR" >&2; exit 2 ;;
esac
