#!/bin/sh
# Installs the Debian 12 packages Kadrix builds and tests with (python3-openpyxl, poppler-utils and
# unrtf read back the workbooks, PDFs and RTF files the tests write); does nothing when all are
# present.
set -eu

PACKAGES="make cmake ninja-build g++ pkg-config libx11-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev
libpq-dev libsqlite3-dev libxlsxwriter-dev libminizip-dev libsodium-dev zlib1g-dev fonts-dejavu-core
qt6-translations-l10n clang-format git python3-openpyxl poppler-utils unrtf"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $p"
done
# Naming postgresql when a server is already there would upgrade it: add it only when absent.
[ -x /usr/lib/postgresql/15/bin/initdb ] || missing="$missing postgresql"

[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
