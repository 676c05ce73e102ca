#!/bin/sh
# The main job: install the suite into a fresh root, start the printer
# simulator on loopback, add a network port and a printer, print the test
# page through PLOTKM, the spooler, PJLMON and SOCKMON, and show where the
# simulator captured the job and its PJL header.
#
#   scripts/demo.sh [BUILD_DIR]      (make demo runs it on build/)
#
# Everything it makes stays in BUILD_DIR/demo (made afresh on every run):
# root/ is the virtual Windows root, captures/ what the printer received.
set -eu
build=${1:-build}
bin="$build/bin"
here=$(cd "$(dirname "$0")" && pwd)
config="$here/../tools/printer-sim/testdata/printer.json"
for program in orv printer-sim make-drawing; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program is not built yet (run make build)" >&2
    exit 1
  fi
done

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/captures"
root="$demo/root"
captures="$demo/captures"
orv() { "$bin/orv" --root "$root" "$@"; }

# shellcheck source=scripts/printer_sim.sh
. "$here/printer_sim.sh"

echo "demo: installing the suite into $root"
orv install --from "$bin"

if ! start_sim "$bin" "$captures" "$config" "$demo/sim.out"; then
  echo "demo: the printer simulator did not start" >&2
  exit 1
fi
echo "demo: printer simulator listening on 127.0.0.1:$port"

orv port add 127.0.0.1 >/dev/null
orv port set 127.0.0.1 --tcp-port "$port" --timeout 10
orv printer add Plotter --driver "Lumeno Print System T50" --port 127.0.0.1
echo "demo: ports"
orv port list | sed 's/^/  /'
echo "demo: printers"
orv printer list | sed 's/^/  /'

# The simulated printer requires accounting: its jobs carry a user and an
# account ID, which the job filter puts ahead of the job ticket.
ids="--user-id demo --account-id DEMO-1"
echo "demo: orv print --printer Plotter $ids --test-page"
# shellcheck disable=SC2086
if ! orv print --printer Plotter $ids --test-page; then
  echo "demo: the job did not reach the simulator; it is kept in the spool:" >&2
  orv job list >&2 || true
  echo "demo: (the port monitor checks the printer with an ICMP echo, which needs root or CAP_NET_RAW)" >&2
  exit 1
fi

# A drawing of our own as a PDF: line work, hatching, text and an image
# reach the printer as HP-GL/2 vectors, the image alone as HP-RTL.
"$bin/make-drawing" "$demo/drawing.pdf"
echo "demo: orv print --printer Plotter $ids --paper auto $demo/drawing.pdf"
# shellcheck disable=SC2086
if ! orv print --printer Plotter $ids --paper auto "$demo/drawing.pdf"; then
  echo "demo: the drawing did not reach the simulator" >&2
  exit 1
fi
stop_sim  # the simulator finishes its capture files as it ends

for f in "$captures"/*.prn; do
  if grep -q -a '@PJL JOB NAME="drawing.pdf"' "$f"; then
    pages=$(grep -a -o 'PG;' "$f" | wc -l)
    rasters=$(grep -a -o "$(printf '\033')%0A" "$f" | wc -l)
    echo "demo: the drawing arrived as $f ($(wc -c <"$f") bytes, $pages pages, $rasters HP-RTL images)"
  fi
done

if ! find_job_capture "$captures" "Test page"; then
  echo "demo: no job among the captures in $captures" >&2
  exit 1
fi
job=$capture
echo "demo: the printer received the job as $job ($(wc -c <"$job") bytes)"
echo "demo: its PJL header (ESC shown as <ESC>):"
show_pjl_header "$job"
