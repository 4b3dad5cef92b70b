#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and runs each one
# for SECONDS seconds (default 60) over a scratch corpus seeded from the test fixtures, after
# replaying the inputs kept in fuzz/regressions/. A crash leaves its input in the scratch
# folder's artifacts/ and ends the script with a failure.
#   fuzz/run_fuzzers.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build_dir="${VP_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVP_FUZZ=ON -DVP_BUILD_UI=OFF -DBUILD_TESTING=OFF -DVP_BUILD_BENCH=OFF
cmake --build "$build_dir" --target message_fuzzer fix_up_content_type_fuzzer

scratch="$(mktemp -d)"
trap 'echo "fuzz scratch folder: $scratch"' EXIT
export G_SLICE=always-malloc  # let AddressSanitizer see GLib's allocations
for target in message_fuzzer fix_up_content_type_fuzzer; do
  corpus="$scratch/$target/corpus"
  artifacts="$scratch/$target/artifacts/"
  mkdir -p "$corpus" "$artifacts"
  cp tests/fixtures/mime/*.eml tests/fixtures/reader/*.eml "$corpus/"
  if [ -d "fuzz/regressions/$target" ]; then
    "$build_dir/bin/$target" -runs=0 "fuzz/regressions/$target"
  fi
  "$build_dir/bin/$target" -max_total_time="$seconds" -max_len=16384 -timeout=60 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts" "$corpus"
done
