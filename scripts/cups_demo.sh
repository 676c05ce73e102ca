#!/bin/sh
# Printing from CUPS: start a private CUPS scheduler (never the system's) and
# the printer simulator on loopback, add a CUPS queue for the simulated
# printer with the PPD made from the model tables, print a drawing of our
# own with lp, wait for CUPS to finish the job, and show where the simulator
# captured it and its PJL header. Stops the scheduler and the simulator.
#
#   scripts/cups_demo.sh [BUILD_DIR]      (make cups-demo runs it on build/)
#
# Needs root: cupsd runs the filter as lp and takes only filters and backends
# root owns. The scheduler's configuration, spool, logs and the queues' root
# live in a temporary folder, removed at the end; BUILD_DIR/cups-demo (made
# afresh on every run) keeps the drawing and captures/, what the printer
# received.
set -eu
build=${1:-build}
bin="$build/bin"
here=$(cd "$(dirname "$0")" && pwd)
config="$here/../tools/printer-sim/testdata/printer.json"
for program in orv orv-cups-filter orv-cups-backend printer-sim make-drawing; do
  if [ ! -x "$bin/$program" ]; then
    echo "cups-demo: $bin/$program is not built yet (run make build)" >&2
    exit 1
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "cups-demo: needs root (cupsd runs filters as lp and takes only filters and backends root owns)" >&2
  exit 1
fi
# The filter runs as lp and loads the suite's libraries from the build.
if command -v runuser >/dev/null 2>&1 && ! runuser -u lp -- test -r "$bin/libplatform_base.so"; then
  echo "cups-demo: the user lp cannot read $bin, where the CUPS filter loads the suite's libraries from" >&2
  exit 1
fi

demo="$build/cups-demo"
rm -rf "$demo"
mkdir -p "$demo/captures"
captures="$demo/captures"
cups=$(mktemp -d "${TMPDIR:-/tmp}/orv-cups-demo-XXXXXX")
root="$cups/root"

. "$here/printer_sim.sh"
cleanup() {
  stop_sim
  "$here/private_cupsd.sh" stop "$cups" || true
  rm -rf "$cups"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT TERM HUP PIPE

# It stops with this script at the latest, should the script be killed.
server=$("$here/private_cupsd.sh" start "$cups" "$bin" $$)
export CUPS_SERVER="$server"
echo "cups-demo: private cupsd listening on $server (configuration, spool and logs in $cups)"

if ! start_sim "$bin" "$captures" "$config" "$demo/sim.out"; then
  echo "cups-demo: the printer simulator did not start" >&2
  exit 1
fi
echo "cups-demo: printer simulator listening on 127.0.0.1:$port"

echo "cups-demo: orv cups add Plotter --driver \"Lumeno Print System T50\" --host 127.0.0.1:$port"
"$bin/orv" --root "$root" cups add Plotter --driver "Lumeno Print System T50" --host "127.0.0.1:$port" --from "$bin"
lpstat -v Plotter | sed 's/^/  /'

# A drawing of our own as a PDF: line work, hatching, text and an image.
"$bin/make-drawing" "$demo/drawing.pdf"
# The simulated printer requires accounting: the job brings its IDs.
options="-o PageSize=ISO_A1 -o MediaType=Vellum -o orv-user-id=demo -o orv-account-id=DEMO-1"
echo "cups-demo: lp -d Plotter $options -t \"Site plan\" $demo/drawing.pdf"
# shellcheck disable=SC2086
request=$(lp -d Plotter $options -t "Site plan" "$demo/drawing.pdf")
echo "  $request"
job=$(echo "$request" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')
if [ -z "$job" ]; then
  echo "cups-demo: lp did not queue the job" >&2
  exit 1
fi

echo "cups-demo: waiting for CUPS to finish $job"
tries=0
while ! lpstat -W completed -o Plotter | grep -q "^$job "; do
  tries=$((tries + 1))
  if [ "$tries" -gt 1200 ]; then
    echo "cups-demo: $job did not finish within two minutes:" >&2
    lpstat -l -o Plotter >&2 || true
    lpstat -l -p Plotter >&2 || true
    grep "\[Job ${job##*-}\] \(ERROR\|INFO\|STATE\)\|^E " "$cups/log/error_log" | tail -n 20 >&2 || true
    exit 1
  fi
  sleep 0.1
done
echo "cups-demo: CUPS reports the job completed:"
lpstat -W completed -o Plotter | grep "^$job " | sed 's/^/  /'
echo "cups-demo: the printer as the backend reported it:"
lpstat -p Plotter | sed 's/^/  /'
lpstat -l -p Plotter | grep "Alerts:" | sed 's/^	*/  /'
stop_sim  # the simulator finishes its capture files as it ends

if ! find_job_capture "$captures" "Site plan"; then
  echo "cups-demo: no job among the captures in $captures" >&2
  exit 1
fi
pages=$(grep -a -o 'PG;' "$capture" | wc -l)
echo "cups-demo: the printer received the job as $capture ($(wc -c <"$capture") bytes, $pages pages)"
echo "cups-demo: its PJL header (ESC shown as <ESC>):"
show_pjl_header "$capture"
