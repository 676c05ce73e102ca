# Sourced by the scripts that print to the printer simulator (demo.sh, cups_demo.sh,
# print_path_bench.sh): starting it on a free loopback port, stopping it
# when the script ends, and finding and showing the job among its captures.
#
#   start_sim BIN CAPTURES CONFIG OUTPUT   starts BIN/printer-sim, capturing into
#       CAPTURES with the configuration CONFIG and writing its lines to OUTPUT;
#       sets sim_pid and port, or returns 1 when it did not start
#   stop_sim                               stops it (also on exit and interrupt)
#   find_job_capture CAPTURES NAME         sets capture to the capture file in
#       CAPTURES that holds the job ticket of the job NAME (the configuration
#       queries are connections of their own), or returns 1 when none does
#   show_pjl_header FILE                   prints the PJL header of the job in FILE,
#       up to ENTER LANGUAGE, ESC shown as <ESC>, indented

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap stop_sim EXIT
trap 'stop_sim; exit 130' INT TERM

start_sim() {
  # Port 0: the simulator takes a free port and says which.
  "$1/printer-sim" --address 127.0.0.1 --port 0 --capture "$2" --config "$3" >"$4" &
  sim_pid=$!
  port=
  tries=0
  while [ -z "$port" ] && [ "$tries" -lt 50 ]; do
    port=$(sed -n 's/^printer-sim: listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$4")
    [ -n "$port" ] || { sleep 0.1; tries=$((tries + 1)); }
  done
  [ -n "$port" ]
}

find_job_capture() {
  capture=
  for f in "$1"/*.prn; do
    if grep -q -a "@PJL JOB NAME=\"$2\"" "$f"; then capture=$f; fi
  done
  [ -n "$capture" ]
}

show_pjl_header() {
  sed -n '1,/@PJL ENTER LANGUAGE/p' "$1" | tr -d '\r' | sed 's/\x1b/<ESC>/g; s/^/  /'
}
