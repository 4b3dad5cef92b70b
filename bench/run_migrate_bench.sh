#!/usr/bin/env bash
# migrate of a plan of ROWS generated mailboxes of MEGABYTES each: --jobs 2 against --jobs 1
# (the rows side by side against one after another), then GNU parallel calling --row per row
# against --jobs 2. Each run starts from no databases. farm-bench times the whole runs in
# turn, pair by pair, and gives the peak memory of the largest single process (a row's).
#   bench/run_migrate_bench.sh [ROWS] [MEGABYTES] [RUNS]
# The data goes to $VP_BENCH_DIR (default: bench-data in the build folder) and is removed at
# the end unless VP_BENCH_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath "${VP_BUILD_DIR:-build}")"
rows="${1:-20}"
megabytes="${2:-10}"
runs="${3:-3}"
data_dir="$(realpath -m "${VP_BENCH_DIR:-$build_dir/bench-data}")/migrate"
cli="$build_dir/bin/vellumport-cli"
cmake --build "$build_dir" --target vp_make_mbox vellumport-cli >/dev/null
mkdir -p "$data_dir/mail"
mbox="$data_dir/mail/0.mbox"
if [[ ! -f "$mbox" || $(stat -c %s "$mbox") -lt $((megabytes << 20)) ]]; then
  "$build_dir/bin/vp_make_mbox" "$megabytes" "$mbox"
fi
plan="$data_dir/plan.tsv"
: >"$plan"
for ((row = 0; row < rows; ++row)); do
  [[ -f "$data_dir/mail/$row.mbox" ]] || cp "$mbox" "$data_dir/mail/$row.mbox"
  printf 'mail/%d.mbox\tout/%d.nsf\n' "$row" "$row" >>"$plan"
done
messages=$("$cli" scan --json "$mbox" | grep -oE '"count": *[0-9]+' | grep -oE '[0-9]+')
echo "== $rows rows of $(stat -c %s "$mbox") bytes, $messages messages each; $(nproc) cores; $(uptime)"
fresh="rm -rf '$data_dir/out'"
# A run slower than its timeout prints fewer runs: give each pair ten minutes.
timeout=$((runs * 600 + 600))
echo "== migrate --jobs 2 (A) against --jobs 1 (B)"
farm-bench -n "$runs" --timeout "$timeout" \
  --vs "sh -c \"$fresh && exec '$cli' migrate '$plan' --jobs 1\"" \
  -- sh -c "$fresh && exec '$cli' migrate '$plan' --jobs 2"
echo "== GNU parallel -j2 over --row (A) against migrate --jobs 2 (B)"
farm-bench -n "$runs" --timeout "$timeout" \
  --vs "sh -c \"$fresh && exec '$cli' migrate '$plan' --jobs 2\"" \
  -- sh -c "$fresh && seq 0 $((rows - 1)) | exec parallel --will-cite -j2 '$cli' migrate '$plan' --row {}"
echo "== after: $(uptime)"
if [[ "${VP_BENCH_KEEP:-0}" != 1 ]]; then
  rm -rf "$data_dir"
fi
