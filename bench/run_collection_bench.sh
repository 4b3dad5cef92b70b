#!/usr/bin/env bash
# The walk and scan of a folder of mail (vellumport-cli scan --json FOLDER) against `find`
# plus `LC_ALL=C grep -c '^From '` over the same tree, with farm-bench; then the walk alone
# over a tree ten times larger, to show it stays linear.
#   bench/run_collection_bench.sh [MAILBOXES] [ROUNDS]
# A tree of MAILBOXES (1000) MBOX files of 10 messages each, ten to a folder in nested
# folders (".sbd" as Thunderbird makes them), each beside its ".msf" index. The data goes to
# $VP_BENCH_DIR (default: bench-data in the build folder) and is removed at the end unless
# VP_BENCH_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VP_BUILD_DIR:-build}"
mailboxes="${1:-1000}"
rounds="${2:-5}"
data_dir="${VP_BENCH_DIR:-$build_dir/bench-data}"
cli="$build_dir/bin/vellumport-cli"
cmake --build "$build_dir" --target vellumport-cli >/dev/null

# make_tree ROOT COUNT: COUNT mailboxes of 10 messages, ten to a folder, a level deeper every
# ten folders.
make_tree() {
  local root=$1 count=$2 message
  rm -rf "$root"
  message=$'From bench@example.org Mon Jan  5 10:00:00 2009\nFrom: bench@example.org\nTo: you@example.org\nSubject: Bench message\nDate: Mon, 05 Jan 2009 10:00:00 +0000\n\nA line of body text for the benchmark.\n\n'
  local box
  box=$(for _ in 1 2 3 4 5 6 7 8 9 10; do printf '%s' "$message"; done)
  local i folder
  for ((i = 0; i < count; i++)); do
    folder="$root/F$((i / 100)).sbd/G$((i / 10 % 10)).sbd"
    mkdir -p "$folder"
    printf '%s' "$box" >"$folder/Box$i"
    printf '// <!-- <mdb:mork:z v="1.4"/> -->\n' >"$folder/Box$i.msf"
  done
}

tree="$data_dir/collection-bench"
mkdir -p "$data_dir"
make_tree "$tree" "$mailboxes"
echo "== scan --json of $mailboxes mailboxes of 10 messages (and as many .msf files)"
"$cli" scan --json "$tree" | grep -o '"count": 10' | wc -l | sed 's/^/mailboxes with 10 messages: /'
uptime
farm-bench -n "$rounds" --timeout 600 --vs "sh -c 'find $tree -type f -exec env LC_ALL=C grep -c \"^From \" {} + >/dev/null'" \
  -- "$cli" scan --json "$tree"

big="$data_dir/collection-bench-x10"
make_tree "$big" $((mailboxes * 10))
echo "== the same walk over ten times the tree ($((mailboxes * 10)) mailboxes) against the first"
uptime
farm-bench -n "$rounds" --timeout 1200 --vs "$cli scan --json $tree" -- "$cli" scan --json "$big"
if [[ "${VP_BENCH_KEEP:-0}" != 1 ]]; then
  rm -rf "$tree" "$big"
fi
