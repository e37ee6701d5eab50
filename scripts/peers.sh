#!/usr/bin/env bash
# Starts and stops the peers that the tests share, all on 127.0.0.1:
#   FTP server (pyftpdlib) with a writable test account and a folder tree,
#   MariaDB server with the web-portal tables (tests/fixtures/webportal.sql) and a
#   read-only test account.
# Ports and credentials are written as files into the given folder for the tests.
# usage: peers.sh start|stop DIR
set -u
cmd=${1:?start|stop}; W=${2:?folder}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$W"

# A peer that a busy machine only delays gets this long (seconds) to become ready.
wait_limit=${ZL24_PEER_WAIT:-150}

# Waits until the command succeeds (the peer answers), while the peer's process PID lives,
# at most wait_limit seconds; else says what did not come, with the end of its log.
# usage: wait_ready NAME PID LOG COMMAND...
wait_ready() {
  local name=$1 pid=$2 log=$3; shift 3
  local deadline=$((SECONDS + wait_limit))
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name ended before it answered; end of $log:" >&2; tail -n 20 "$log" >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "$name did not answer within $wait_limit s; end of $log:" >&2; tail -n 20 "$log" >&2
      return 1
    fi
    sleep 0.2
  done
}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start_ftp() {
  local port pasv root
  port=$(free_port); pasv=$(( (port % 20000) + 30000 ))
  root="$W/ftp"; rm -rf "$root"; mkdir -p "$root"
  echo "zl24test" > "$W/ftp_user"; echo "ftp-$RANDOM$RANDOM" > "$W/ftp_password"
  nohup /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -w -u "$(cat "$W/ftp_user")" \
    -P "$(cat "$W/ftp_password")" -d "$root" -r "$pasv-$((pasv+50))" >"$W/ftp.log" 2>&1 &
  echo $! > "$W/ftp.pid"
  wait_ready "FTP server (pyftpdlib)" "$(cat "$W/ftp.pid")" "$W/ftp.log" \
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),5)" || return 1
  echo "$port" > "$W/ftp_port"; echo "$root" > "$W/ftp_root"
}

start_mariadb() {
  command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] || { echo "mariadbd missing" >&2; return 1; }
  local port db sock
  port=$(free_port); db="$W/db"; sock="$W/my.sock"
  rm -rf "$db"; mkdir -p "$db"
  mariadb-install-db --no-defaults --force --user=root --datadir="$db" \
    --auth-root-authentication-method=socket --skip-test-db >"$W/mariadb-install.log" 2>&1 || return 1
  # TLS with a certificate for 127.0.0.1 from a CA made here (its certificate: mariadb_ca).
  local tls=()
  if make_db_certificate; then
    tls=(--ssl-cert="$W/db-cert/srv.pem" --ssl-key="$W/db-cert/srv.key")
  fi
  nohup /usr/sbin/mariadbd --no-defaults --user=root --datadir="$db" --socket="$sock" \
    --bind-address=127.0.0.1 --port="$port" --skip-networking=0 --skip-name-resolve \
    "${tls[@]}" --pid-file="$W/mariadb.pid" >"$W/mariadb.log" 2>&1 &
  wait_ready "MariaDB server" $! "$W/mariadb.log" mariadb-admin --no-defaults -S "$sock" ping || return 1
  local pw="db-$RANDOM$RANDOM"
  mariadb --no-defaults -S "$sock" -u root -e "CREATE DATABASE IF NOT EXISTS webportal CHARACTER SET utf8mb4;" || return 1
  # The web-portal tables with their test rows.
  mariadb --no-defaults -S "$sock" -u root webportal < "$top/tests/fixtures/webportal.sql" || return 1
  # The test account reads, and only the columns the program needs.
  # A second account with the same rights that may only log in over TLS.
  local host user require grants=""
  for user in zl24test zl24tls; do
    require=""; [ "$user" = zl24tls ] && require="REQUIRE SSL"
    for host in 127.0.0.1 localhost; do
      grants+="CREATE USER IF NOT EXISTS '$user'@'$host' IDENTIFIED BY '$pw' $require;
GRANT SELECT (id, Username, Kontakt_Anrede, Forename, Surname, Kontakt_Telefon, Kontakt_Fax, Kontakt_Email,
  Kontakt_Firma, Kontakt_Strasse, Kontakt_Nr, Kontakt_Plz, Kontakt_Ort, Aktiv) ON webportal.tblWebUser TO '$user'@'$host';
GRANT SELECT ON webportal.tblWebUser_ZL24_Kennzeichen TO '$user'@'$host';
GRANT SELECT ON webportal.extranetportal_personen TO '$user'@'$host';
"
    done
  done
  mariadb --no-defaults -S "$sock" -u root -e "$grants FLUSH PRIVILEGES;" || return 1
  echo "$port" > "$W/mariadb_port"; echo "$sock" > "$W/mariadb_socket"
  echo "zl24test" > "$W/mariadb_user"; echo "$pw" > "$W/mariadb_password"; echo webportal > "$W/mariadb_database"
  if [ ${#tls[@]} -gt 0 ]; then
    echo "zl24tls" > "$W/mariadb_tls_user"; cp "$W/db-cert/ca.pem" "$W/mariadb_ca"
  fi
}

make_db_certificate() {
  local d="$W/db-cert" ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  rm -rf "$d"; mkdir -p "$d"
  echo "subjectAltName=IP:127.0.0.1" > "$d/ext.cnf"
  openssl req -x509 "${ec[@]}" -days 2 -keyout "$d/ca.key" -out "$d/ca.pem" -subj "/CN=ZL24 Test DB CA" >/dev/null 2>&1 &&
    openssl req "${ec[@]}" -keyout "$d/srv.key" -out "$d/srv.csr" -subj "/CN=127.0.0.1" >/dev/null 2>&1 &&
    openssl x509 -req -in "$d/srv.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -days 2 \
      -out "$d/srv.pem" -extfile "$d/ext.cnf" >/dev/null 2>&1
}

stop_all() {
  if [ -f "$W/ftp.pid" ]; then kill "$(cat "$W/ftp.pid")" 2>/dev/null; rm -f "$W/ftp.pid"; fi
  if [ -S "$W/my.sock" ]; then mariadb-admin --no-defaults -S "$W/my.sock" shutdown >/dev/null 2>&1; fi
  if [ -f "$W/mariadb.pid" ]; then kill "$(cat "$W/mariadb.pid")" 2>/dev/null; fi
  rm -f "$W"/*_port "$W"/mariadb_ca "$W"/mariadb_tls_user
}

case "$cmd" in
  start) stop_all; start_ftp || exit 1; start_mariadb || exit 1; echo "peers ready in $W" ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
