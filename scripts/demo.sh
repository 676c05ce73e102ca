#!/bin/sh
# The main job, run against a fresh temporary root: store values with the
# orv command and show what the registry holds.
set -eu
build=${1:-build}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
orv="$build/bin/orv"
if [ ! -x "$orv" ]; then
  echo "demo: $orv is not built yet" >&2
  exit 1
fi
key='HKLM\Software\ORV\Demo'
echo "demo: root $root"
"$orv" --root "$root" reg set "$key" Greeting REG_SZ 'Hello from the registry'
"$orv" --root "$root" reg set "$key" Copies REG_DWORD 3
"$orv" --root "$root" reg set "$key" Rolls REG_MULTI_SZ 'A0 Bond\0A1 Film'
"$orv" --root "$root" reg set "$key" Stamp REG_BINARY 446f7276
echo "demo: orv reg query $key"
"$orv" --root "$root" reg query "$key"
echo "demo: the root holds"
(cd "$root" && find . -mindepth 1 -maxdepth 4 | sort | sed 's|^\./|  |')
