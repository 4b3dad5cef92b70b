#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and runs the named
# targets (default: all) side by side, each for SECONDS seconds (default 60), at the lowest
# priority, over a corpus seeded from the test fixtures, after replaying the inputs kept in
# fuzz/regressions/. A crash leaves its input in <corpus folder>/<target>/artifacts/ and ends
# the script with a failure; each target's log is <corpus folder>/<target>/log.
#   fuzz/run_fuzzers.sh [SECONDS [TARGET...]]
# VP_FUZZ_BUILD_DIR: the build folder; VP_FUZZ_WORK_DIR: the corpus folder, kept between runs
# (default: a new scratch folder); VP_FUZZ_SEED: libFuzzer's seed (default 0: a new one each
# run). CI gives a fixed seed, so that its short run walks the inputs a longer run here has
# already walked, and a finding there is one a developer can have again.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
all_targets=(message_fuzzer message_head_fuzzer fix_up_content_type_fuzzer mailbox_scan_fuzzer mail_page_fuzzer
             dxl_import_fuzzer)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all_targets[@]}"); fi
build_dir="${VP_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVP_FUZZ=ON -DVP_BUILD_UI=OFF -DBUILD_TESTING=OFF -DVP_BUILD_BENCH=OFF
nice -n 19 cmake --build "$build_dir" --target "${targets[@]}"

work="${VP_FUZZ_WORK_DIR:-$(mktemp -d)}"
echo "fuzz corpus folder: $work"
export G_SLICE=always-malloc  # let AddressSanitizer see GLib's allocations

seeds() {
  case "$1" in
    mailbox_scan_fuzzer) echo tests/fixtures/mailbox/*.mbox tests/fixtures/mailbox/*.imm ;;
    dxl_import_fuzzer) echo tests/fixtures/dxl/*.dxl ;;
    message_head_fuzzer) echo tests/fixtures/mime/*.eml tests/fixtures/reader/*.eml tests/fixtures/jobs/*.mbox ;;
    *) echo tests/fixtures/mime/*.eml tests/fixtures/reader/*.eml ;;
  esac
}

pids=()
for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  artifacts="$work/$target/artifacts/"
  mkdir -p "$corpus" "$artifacts"
  # shellcheck disable=SC2046
  cp $(seeds "$target") "$corpus/"
  if [ -d "fuzz/regressions/$target" ]; then
    "$build_dir/bin/$target" -runs=0 "fuzz/regressions/$target"
  fi
  nice -n 19 "$build_dir/bin/$target" -seed="${VP_FUZZ_SEED:-0}" -max_total_time="$seconds" \
    -max_len=16384 -timeout=60 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" \
    >"$work/$target/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "$target: clean"
  else
    echo "$target: FAILED (see $work/$target/log)"
    status=1
  fi
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec' \
    "$work/$target/log" | sed "s/^/  /" || true
done
exit "$status"
