#!/bin/sh
# A private CUPS scheduler for the CUPS demo and the CUPS tests, never the
# system's: its own configuration, spool, cache, state and log folders and
# ServerBin in DIR, listening on a free loopback port only.
#
#   scripts/private_cupsd.sh start DIR BIN [WATCH_PID]
#       makes DIR (it must not hold a scheduler already), installs BIN's CUPS
#       filter and backend into DIR/serverbin beside links to the system's,
#       starts cupsd and prints "127.0.0.1:PORT" (for CUPS_SERVER) once it
#       answers. The queues' root is DIR/root (SetEnv ORV_ROOT). With
#       WATCH_PID the scheduler is stopped when that process ends, so a
#       caller that dies leaves no cupsd behind.
#   scripts/private_cupsd.sh stop DIR
#       stops the scheduler started in DIR (and its watcher); DIR stays.
#
# Needs root: cupsd runs its filters as lp and takes only the filters and
# backends root owns. ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS reach the
# filters and backends when they are set.
set -eu

usage() {
  echo "usage: $0 start DIR BIN [WATCH_PID] | stop DIR" >&2
  exit 2
}

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

stop() {
  dir=$1
  if [ -f "$dir/watch.pid" ]; then
    watcher=$(cat "$dir/watch.pid")
    rm -f "$dir/watch.pid"
    if alive "$watcher"; then kill "$watcher" 2>/dev/null || true; fi
  fi
  [ -f "$dir/cupsd.pid" ] || return 0
  pid=$(cat "$dir/cupsd.pid")
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    tries=0
    while alive "$pid" && [ "$tries" -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/cupsd.pid"
}

# A TCP port nothing on this machine has bound, from /proc/net/tcp{,6}.
free_port() {
  used=$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk 'NR > 1 { split($2, a, ":"); print a[length(a)] }')
  tries=0
  while [ "$tries" -lt 200 ]; do
    candidate=$(( $(od -An -N2 -tu2 /dev/urandom) % 20000 + 30000 ))
    hex=$(printf '%04X' "$candidate")
    if ! printf '%s\n' "$used" | grep -qx "$hex"; then
      echo "$candidate"
      return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}

start() {
  dir=$1 bin=$2 watch=${3:-}
  if [ "$(id -u)" -ne 0 ]; then
    echo "private_cupsd: needs root (cupsd runs filters as lp and takes only root's filters and backends)" >&2
    exit 1
  fi
  for program in /usr/sbin/cupsd lpstat; do
    command -v "$program" >/dev/null 2>&1 || { echo "private_cupsd: $program is missing (make bootstrap)" >&2; exit 1; }
  done
  id lp >/dev/null 2>&1 || { echo "private_cupsd: there is no user lp" >&2; exit 1; }
  if [ -f "$dir/cupsd.pid" ] && alive "$(cat "$dir/cupsd.pid")"; then
    echo "private_cupsd: a scheduler runs in $dir already" >&2
    exit 1
  fi
  bin=$(cd "$bin" && pwd)

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 0755 "$dir"
  rm -rf "$dir/conf" "$dir/serverbin"
  for sub in conf spool spool/tmp cache state log serverbin/filter serverbin/backend; do mkdir -p "$dir/$sub"; done
  chown lp:lp "$dir/spool" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log"
  # The system's helpers (cups-exec, ...), filters and backends beside ours.
  for entry in /usr/lib/cups/*; do
    name=${entry##*/}
    case "$name" in
      filter | backend)
        for inner in "$entry"/*; do [ -e "$inner" ] && ln -s "$inner" "$dir/serverbin/$name/${inner##*/}"; done ;;
      *) ln -s "$entry" "$dir/serverbin/$name" ;;
    esac
  done
  "$bin/orv" cups install --from "$bin" --server-bin "$dir/serverbin" >/dev/null

  port=$(free_port) || { echo "private_cupsd: no free port found" >&2; exit 1; }
  {
    echo "Listen 127.0.0.1:$port"
    echo "LogLevel debug"
    echo "Browsing No"
    echo "WebInterface No"
    # A job whose printer does not answer is tried again every second.
    echo "JobRetryInterval 1"
    echo "JobRetryLimit 1000"
    echo "DefaultAuthType None"
    printf '<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n'
    printf '<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n'
  } >"$dir/conf/cupsd.conf"
  {
    echo "ServerRoot $dir/conf"
    echo "ServerBin $dir/serverbin"
    echo "RequestRoot $dir/spool"
    echo "TempDir $dir/spool/tmp"
    echo "CacheDir $dir/cache"
    echo "StateDir $dir/state"
    echo "ErrorLog $dir/log/error_log"
    echo "AccessLog $dir/log/access_log"
    echo "PageLog $dir/log/page_log"
    echo "User lp"
    echo "Group lp"
    echo "SystemGroup root"
    echo "SetEnv ORV_ROOT $dir/root"
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
      value=$(printenv "$name" || true)
      [ -z "$value" ] || echo "SetEnv $name $value"
    done
  } >"$dir/conf/cups-files.conf"

  # Its output goes to a file: a caller reading ours through a pipe must not
  # wait for the scheduler to end.
  /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 </dev/null &
  pid=$!
  echo "$pid" >"$dir/cupsd.pid"
  if [ -n "$watch" ]; then
    (
      while alive "$watch" && alive "$pid"; do sleep 1; done
      kill -TERM "$pid" 2>/dev/null || true
    ) >/dev/null 2>&1 </dev/null &
    echo "$!" >"$dir/watch.pid"
  fi

  tries=0
  while [ "$tries" -lt 100 ]; do
    if ! alive "$pid"; then break; fi
    if CUPS_SERVER="127.0.0.1:$port" lpstat -r 2>/dev/null | grep -q "is running"; then
      echo "127.0.0.1:$port"
      return 0
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  echo "private_cupsd: cupsd did not start on 127.0.0.1:$port:" >&2
  tail -n 20 "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null | sed 's/^/  /' >&2 || true
  stop "$dir"
  exit 1
}

[ $# -ge 2 ] || usage
case "$1" in
  start) [ $# -ge 3 ] && [ $# -le 4 ] || usage; start "$2" "$3" "${4:-}" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
