#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zelvanto24 needs.
# Safe to run again: it only installs what is missing.
set -euo pipefail
PKGS=(
  g++ make cmake ninja-build pkg-config xauth openssl qpdf ca-certificates
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-pdf-dev libqt6sql6-sqlite libqt6sql6-mysql libqt6svg6 qt6-translations-l10n
  libcurl4-openssl-dev libsqlite3-dev zlib1g-dev libssl-dev libqpdf-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  mariadb-server mariadb-client python3-pyftpdlib python3-openssl xvfb x11vnc poppler-utils fonts-dejavu-core locales xdg-utils
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A German locale, so that tests can show that the program's texts do not depend on it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
