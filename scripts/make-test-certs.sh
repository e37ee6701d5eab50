#!/usr/bin/env bash
# Makes the certificates for tests and the demo in OUTDIR (openssl command-line tool):
#   ca.pem / ca.key                 a test CA
#   server.pem / server.key         for 127.0.0.1 and localhost, signed by the CA
#   wronghost.pem / wronghost.key   for "wrong.example" only, signed by the same CA
#   selfsigned.pem / selfsigned.key for 127.0.0.1 and localhost, signed by nobody
# Files already there are kept (idempotent); a half-made set is made anew.
# usage: make-test-certs.sh OUTDIR
set -euo pipefail
OUT=${1:?usage: make-test-certs.sh OUTDIR}
mkdir -p "$OUT"
cd "$OUT"

all=(ca.pem ca.key server.pem server.key wronghost.pem wronghost.key selfsigned.pem selfsigned.key)
complete=1
for f in "${all[@]}"; do [ -s "$f" ] || complete=0; done
[ "$complete" = 1 ] && exit 0

# Several test programs may ask at the same time: one makes the set, the others wait.
exec 9>"$OUT/.lock"
flock 9
complete=1
for f in "${all[@]}"; do [ -s "$f" ] || complete=0; done
[ "$complete" = 1 ] && exit 0

tmp=$(mktemp -d "$OUT/.make.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

days=3650
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days "$days" \
  -subj "/CN=Zelvanto24 Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

sign() {  # name cn san
  local name=$1 cn=$2 san=$3
  openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" 2>/dev/null
  cat > "$name.ext" <<EOF
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$san
EOF
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" \
    -days "$days" -sha256 -extfile "$name.ext" 2>/dev/null
}
sign server 127.0.0.1 "IP:127.0.0.1,DNS:localhost"
sign wronghost wrong.example "DNS:wrong.example"

openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days "$days" \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null

chmod 600 ./*.key
for f in "${all[@]}"; do mv -f "$f" "$OUT/$f"; done
