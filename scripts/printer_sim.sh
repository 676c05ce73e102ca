# Sourced by the scripts that print to the printer simulator (demo.sh, cups_demo.sh,
# print_path_bench.sh): starting it on a free loopback port and stopping it
# when the script ends.
#
#   start_sim BIN CAPTURES CONFIG OUTPUT   starts BIN/printer-sim, capturing into
#       CAPTURES with the configuration CONFIG and writing its lines to OUTPUT;
#       sets sim_pid and port, or returns 1 when it did not start
#   stop_sim                               stops it (also on exit and interrupt)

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
