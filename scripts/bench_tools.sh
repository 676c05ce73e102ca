#!/bin/sh
# Installs Ghostscript for the benchmarks' comparison with its raster output;
# nothing else needs it. Never fails: without it the comparison is skipped.
command -v gs >/dev/null 2>&1 && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo -n"
else
  echo "bench: Ghostscript is not installed and cannot be (no root or sudo): the comparison is skipped"
  exit 0
fi
if ! { $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
       $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ghostscript; } >/dev/null 2>&1; then
  echo "bench: apt-get could not install Ghostscript: the comparison is skipped"
fi
exit 0
