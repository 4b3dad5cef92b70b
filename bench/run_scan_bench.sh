#!/usr/bin/env bash
# The mailbox scan against `LC_ALL=C grep -c '^From '` on a generated MBOX of at least 1 GB
# (warm cache), then the check of a sparse file above 4 GiB.
#   bench/run_scan_bench.sh [MEGABYTES] [ROUNDS]
# The data goes to $VP_BENCH_DIR (default: bench-data in the build folder) and is removed at
# the end unless VP_BENCH_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VP_BUILD_DIR:-build}"
megabytes="${1:-1100}"
rounds="${2:-7}"
data_dir="${VP_BENCH_DIR:-$build_dir/bench-data}"
cmake --build "$build_dir" --target vp_make_mbox vp_scan_bench >/dev/null
mkdir -p "$data_dir"
mbox="$data_dir/scan-bench.mbox"
if [[ ! -f "$mbox" || $(stat -c %s "$mbox") -lt $((megabytes << 20)) ]]; then
  "$build_dir/bin/vp_make_mbox" "$megabytes" "$mbox"
fi
echo "== scan vs grep, $(stat -c %s "$mbox") bytes, $rounds rounds"
"$build_dir/bin/vp_scan_bench" "$mbox" "$rounds"
echo "== file above 4 GiB"
"$build_dir/bin/vp_scan_bench" --sparse-check "$data_dir"
if [[ "${VP_BENCH_KEEP:-0}" != 1 ]]; then
  rm -f "$mbox"
fi
