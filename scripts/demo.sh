#!/bin/sh
# The main job, run against a fresh temporary root.
set -eu
build=${1:-build}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
orv="$build/bin/orv"
if [ ! -x "$orv" ]; then
  echo "demo: $orv is not built yet" >&2
  exit 1
fi
echo "demo: root $root"
"$orv" --root "$root" reg set 'HKLM\Software\ORV\Demo' Greeting REG_SZ 'Hello from the registry'
"$orv" --root "$root" reg set 'HKLM\Software\ORV\Demo' Copies REG_DWORD 3
"$orv" --root "$root" reg query 'HKLM\Software\ORV\Demo'
