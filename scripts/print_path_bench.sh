#!/bin/sh
# The print path end to end: the test page through orv, the spooler, PJLMON
# and SOCKMON to the printer simulator on loopback, timed per job, with the
# number of connections the simulator accepted for it.
#
#   scripts/print_path_bench.sh [BUILD_DIR] [JOBS]   (make bench runs it on build-bench/)
#
# Three ways, JOBS jobs each (default 5):
#   cached    the language monitor's answer is fresh: "orv printer refresh"
#             runs before each job (untimed, its connections not counted)
#   refresh   "Answer Validity" 0: every job asks the printer itself
#   file      --output FILE: the job goes to a file, no printer is asked
# The port monitor checks the printer with an ICMP echo, which needs root or
# CAP_NET_RAW.
set -eu
build=${1:-build-bench}
jobs=${2:-5}
bin="$build/bin"
here=$(cd "$(dirname "$0")" && pwd)
config="$here/../tools/printer-sim/testdata/printer.json"
for program in orv printer-sim; do
  if [ ! -x "$bin/$program" ]; then
    echo "print-path bench: $bin/$program is not built (skipped)"
    exit 0
  fi
done

work="$build/print-path-bench"
rm -rf "$work"
mkdir -p "$work/captures" "$work/out"
root="$work/root"
captures="$work/captures"
orv() { "$bin/orv" --root "$root" "$@"; }
monitor='HKLM\System\CurrentControlSet\Control\Print\Monitors\PJL Language Monitor'
# The simulated printer requires accounting: every job carries the IDs.
ids="--user-id drafter --account-id A1"

# shellcheck source=scripts/printer_sim.sh
. "$here/printer_sim.sh"

orv install --from "$bin" >/dev/null
if ! start_sim "$bin" "$captures" "$config" "$work/sim.out"; then
  echo "print-path bench: the printer simulator did not start" >&2
  exit 1
fi
orv port add 127.0.0.1 >/dev/null
orv port set 127.0.0.1 --tcp-port "$port" --timeout 10 >/dev/null
orv printer add Plotter --driver "Lumeno Print System T50" --port 127.0.0.1 >/dev/null

# Every accepted connection leaves a capture file, finished (.prn) or not yet (.prn.part).
connections() { find "$captures" -name 'job-*.prn*' | wc -l; }
now_ns() { date +%s%N; }

# run_jobs MODE: prints "total_ns connections" of JOBS jobs.
run_jobs() {
  total=0
  count=0
  i=0
  while [ "$i" -lt "$jobs" ]; do
    i=$((i + 1))
    if [ "$1" = cached ]; then orv printer refresh Plotter >/dev/null; fi
    before=$(connections)
    start=$(now_ns)
    if [ "$1" = file ]; then
      # shellcheck disable=SC2086
      orv print --printer Plotter $ids --test-page --output "$work/out/job-$i.prn" >/dev/null
    else
      # shellcheck disable=SC2086
      orv print --printer Plotter $ids --test-page >/dev/null
    fi
    end=$(now_ns)
    total=$((total + end - start))
    count=$((count + $(connections) - before))
  done
  echo "$total $count"
}

orv printer refresh Plotter >/dev/null  # the stored configuration the file jobs use
orv reg set "$monitor" "Answer Validity" REG_DWORD 10 >/dev/null
cached=$(run_jobs cached)
orv reg set "$monitor" "Answer Validity" REG_DWORD 0 >/dev/null
refresh=$(run_jobs refresh)
file=$(run_jobs file)
stop_sim

echo "print path: the test page to printer-sim on loopback, $jobs jobs each"
printf '%-34s %12s %18s\n' "case" "s per job" "connections/job"
for row in "cached answer (refresh before)|$cached" "one refresh per job (validity 0)|$refresh" "to a file (--output)|$file"; do
  name=${row%%|*}
  set -- ${row#*|}
  awk -v n="$name" -v t="$1" -v c="$2" -v j="$jobs" \
    'BEGIN { printf "%-34s %12.3f %18.1f\n", n, t / j / 1e9, c / j }'
done
