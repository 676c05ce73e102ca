#!/bin/sh
# make fuzz: builds the libFuzzer targets with clang into BUILD and runs each
# for SECONDS over its corpus (the folders its replay test names), then
# prints one line per target: executions and coverage reached.
set -eu
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
JOBS=${3:-$(nproc)}
cmake -G Ninja -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each fuzz target's replay test: "<binary> -runs=0 <corpus>...". Only the
# fuzz targets (and what they link) are built.
ctest --test-dir "$BUILD" --show-only=json-v1 |
  jq -r '.tests[] | select(.name | endswith("_replay")) | select(.command != null) | .command | join("\t")' > "$work/targets"
# shellcheck disable=SC2046
cmake --build "$BUILD" -j "$JOBS" --target $(cut -f1 "$work/targets" | xargs -n1 basename)
printf '%-28s %12s %10s %10s\n' target executions coverage features
while IFS="$(printf '\t')" read -r binary runs corpus; do
  name=$(basename "$binary")
  # New inputs go to a scratch folder; the checked-in corpus stays as it is.
  mkdir -p "$work/$name"
  dirs=$(printf '%s' "$corpus" | tr '\t' ' ')
  # shellcheck disable=SC2086
  "$binary" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "$work/$name" $dirs >"$work/$name.log" 2>&1 || {
    echo "$name: failed, see its crash input and log:" >&2
    tail -20 "$work/$name.log" >&2
    exit 1
  }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$work/$name.log" | tail -1 | cut -d' ' -f2)
  printf '%-28s %12s %10s %10s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}"
done < "$work/targets"
