#!/bin/sh
# Installs the Debian packages the project needs, when they are missing.
# Safe to run again; needs root or sudo only when something is missing.
set -eu

packages="
  g++ make cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libfreetype-dev libfontconfig-dev zlib1g-dev libpng-dev
  libcli11-dev nlohmann-json3-dev libcairo2-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev libharfbuzz-dev
  libtiff-dev
  fonts-dejavu-core
  cups-daemon cups-client libcups2-dev
  libcpp-httplib-dev chromium chromium-driver python3-selenium
"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

[ -n "$missing" ] || exit 0

echo "bootstrap: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "bootstrap: missing packages$missing and no root or sudo to install them" >&2
  exit 1
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
