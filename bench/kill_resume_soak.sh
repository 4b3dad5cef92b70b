#!/usr/bin/env bash
# Kill-and-resume soak: converts a generated MBOX into a Notes database with vellumport-cli,
# kills the conversion with SIGKILL at KILLS random moments and resumes it each time with
# `convert --into FILE.nsf --resume`, then checks the database against the mailbox:
#   - the mailbox's folder holds every message exactly once: one document per message, one
#     source row per message index, no index twice;
#   - each document's source block SHA-256 equals that of the block the scan cuts from the
#     file (docs/nsf-format.md, document_sources);
#   - SQLite's integrity and foreign key checks pass;
#   - the peak resident memory of every run (GNU time), which should stay flat from run to run.
#   bench/kill_resume_soak.sh [MEGABYTES] [KILLS] [LONGEST_SECONDS]
# Defaults: 2048 MB, 10 kills, each at a moment drawn from 1 to 40 s after the run starts
# (the scan of the file included). The data goes to $VP_BENCH_DIR (default: bench-data in the
# build folder) and is removed at the end unless VP_BENCH_KEEP=1. VP_SOAK_SEED fixes the
# moments. Needs python3 (its hashlib and sqlite3).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VP_BUILD_DIR:-build}"
megabytes="${1:-2048}"
kills="${2:-10}"
longest="${3:-40}"
data_dir="$(realpath -m "${VP_BENCH_DIR:-$build_dir/bench-data}")/soak"
seed="${VP_SOAK_SEED:-$RANDOM}"
cli="$(realpath "$build_dir/bin/vellumport-cli")"
cmake --build "$build_dir" --target vp_make_mbox vellumport-cli vp_sample_template >/dev/null

rm -rf "$data_dir"
mkdir -p "$data_dir/new"
mbox="$data_dir/soak.mbox"
"$build_dir/bin/vp_make_mbox" "$megabytes" "$mbox" >/dev/null
cleanup() {
  if [[ "${VP_BENCH_KEEP:-0}" != 1 ]]; then rm -rf "$data_dir"; fi
}
trap cleanup EXIT

# The database: made by converting a one-message mailbox, as a user's existing one would be.
printf 'From a@example.org Mon Jan  1 00:00:00 2024\nFrom: a@example.org\nSubject: seed\n\nseed\n' \
  >"$data_dir/seed.mbox"
database="$("$cli" convert --quiet --new "$data_dir/new" "$data_dir/seed.mbox")"
echo "mailbox: $mbox, $(stat -c %s "$mbox") bytes; database: $database; seed $seed"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

RANDOM="$seed"
runs="$data_dir/runs.txt"
: >"$runs"
run=0
start_all=$(date +%s.%N)
while :; do
  run=$((run + 1))
  killed=0
  /usr/bin/time -f "%M %e %U %S %x" -o "$data_dir/time.txt" \
    "$cli" convert --quiet --into "$database" --resume "$mbox" >/dev/null 2>"$data_dir/err.txt" &
  pid=$!
  if ((run <= kills)); then
    # A moment in milliseconds from 1 s to LONGEST s; the run may end before it comes.
    delay_ms=$((1000 + (RANDOM * 32768 + RANDOM) % ((longest - 1) * 1000)))
    deadline=$(($(date +%s%3N) + delay_ms))
    while kill -0 "$pid" 2>/dev/null && (($(date +%s%3N) < deadline)); do sleep 0.05; done
    # The converter is time's only child: kill it, not time.
    child="$(pgrep -P "$pid" -x vellumport-cli || true)"
    if [[ -n "$child" ]] && kill -KILL "$child" 2>/dev/null; then killed=1; fi
  fi
  wait "$pid" || true
  # GNU time writes "Command terminated by signal 9" first when the program was killed.
  read -r peak_kb elapsed user system status < <(tail -n 1 "$data_dir/time.txt") || true
  saved="$(python3 - "$database" "$mbox" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
print(db.execute("SELECT count(*) FROM document_sources WHERE path = ?", (sys.argv[2],)).fetchone()[0])
EOF
)"
  if ((killed)); then
    printf 'run %2d: killed after %5.1f s; peak %6d KB; %s documents from the mailbox\n' \
      "$run" "$elapsed" "$peak_kb" "$saved" | tee -a "$runs"
  else
    printf 'run %2d: ended by itself after %5.1f s (status %s); peak %6d KB; %s documents\n' \
      "$run" "$elapsed" "$status" "$peak_kb" "$saved" | tee -a "$runs"
    if ((run > kills)); then
      if [[ "$status" != 0 ]]; then
        echo "FAILED: the last run ended with status $status"; cat "$data_dir/err.txt"; exit 1
      fi
      break
    fi
  fi
done
end_all=$(date +%s.%N)
echo "all runs: $(python3 -c "print(round($end_all - $start_all, 1))") s wall;" \
  "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

"$cli" scan --json "$mbox" >"$data_dir/scan.json"
python3 - "$database" "$mbox" "$data_dir/scan.json" "$runs" <<'EOF'
import hashlib, json, sqlite3, sys
database, mbox, scan_path, runs_path = sys.argv[1:5]
offsets = json.load(open(scan_path))["offsets"]
messages = len(offsets) - 1
db = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
failures = []
rows = db.execute(
    "SELECT s.message_index, s.sha256, n.note_class FROM document_sources s "
    "JOIN notes n ON n.note_id = s.note_id WHERE s.path = ? ORDER BY s.message_index",
    (mbox,)).fetchall()
indexes = [r[0] for r in rows]
if len(rows) != messages:
    failures.append(f"{len(rows)} documents for {messages} messages")
if len(set(indexes)) != len(indexes):
    failures.append(f"{len(indexes) - len(set(indexes))} messages saved more than once")
if set(indexes) != set(range(messages)):
    failures.append(f"{len(set(range(messages)) - set(indexes))} messages missing")
if any(r[2] != "document" for r in rows):
    failures.append("a source row names a note that is no document")
in_folder = db.execute(
    "SELECT count(*) FROM folder_entries e JOIN notes f ON f.note_id = e.folder_id "
    "WHERE f.name = ?", (mbox.rsplit("/", 1)[1],)).fetchone()[0]
if in_folder != messages:
    failures.append(f"the folder holds {in_folder} documents for {messages} messages")
mismatched = 0
with open(mbox, "rb") as f:
    for index, sha, _ in rows:
        f.seek(offsets[index])
        block = f.read(offsets[index + 1] - offsets[index])
        if hashlib.sha256(block).hexdigest() != sha:
            mismatched += 1
if mismatched:
    failures.append(f"{mismatched} documents whose source block differs from the file's")
integrity = db.execute("PRAGMA integrity_check").fetchall()
if integrity != [("ok",)]:
    failures.append(f"integrity check: {integrity[:5]}")
if db.execute("PRAGMA foreign_key_check").fetchall():
    failures.append("foreign key check failed")
peaks = [int(line.split("peak")[1].split()[0]) for line in open(runs_path)]
print(f"messages {messages}; documents {len(rows)}, each once; source blocks checked "
      f"{len(rows) - mismatched} of {len(rows)}; integrity ok: {integrity == [('ok',)]}")
print(f"peak resident memory per run: min {min(peaks)} KB, median "
      f"{sorted(peaks)[len(peaks) // 2]} KB, max {max(peaks)} KB")
for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
EOF
