#!/usr/bin/env bash
# Builds the project with sanitizers and runs its tests under them:
#   address: AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, into build-asan/,
#            running every test (the window, which needs the web engine, is not built: its
#            tests are the only ones left out);
#   store:   the same sanitizers and build folder, building and running only the store's
#            tests (tests/platform/notes: the SQLite file writer, its batches, crash recovery,
#            copies and extraction);
#   thread:  ThreadSanitizer, into build-tsan/, building only what it runs: every test program
#            whose code starts a thread or runs a program that does, labelled "threads" in
#            ctest (tests/CMakeLists.txt, vp_add_gtest THREADS). That is the save job (its
#            parsing threads beside the one ordered writer, in save_job_tests,
#            save_hostile_tests and corpus_check), the store's tests, which use it from several
#            threads (notes_tests), and every vellumport-cli test (cli_tests: convert runs the
#            save job, and migrate runs its rows side by side as convert processes, all built
#            with TSan). The scan, collection scan, list, preview and DXL jobs run on their
#            caller's thread outside the window; the window's job host, which runs them on a
#            worker thread, needs the web engine and is not built here.
#   scripts/test-sanitized.sh [address|store|thread|all]     (default: all, which is address
#   and thread)
# Any sanitizer report fails the test it occurs in; a report in a vellumport-cli that a test
# runs ends it with status 86 and fails that test too. Third-party findings we cannot fix are
# suppressed, each with its reason, in scripts/sanitizer/.
# VP_SANITIZE_NICE=1 builds and runs at the lowest priority (for a shared machine).
# .ci/run runs "address" and then "thread" after the normal suite and the package.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
which="${1:-all}"
scripts/install-deps.sh

run() {
  if [ "${VP_SANITIZE_NICE:-0}" = 1 ]; then nice -n 19 "$@"; else "$@"; fi
}

export G_SLICE=always-malloc G_DEBUG=gc-friendly  # GLib's own allocations visible to ASan
# A report ends the program with status 86, which no program of ours uses, so a test that runs
# vellumport-cli and expects a failure status still fails on it.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1:exitcode=86"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
export TSAN_OPTIONS="suppressions=$root/scripts/sanitizer/tsan.supp:halt_on_error=0:second_deadlock_stack=1:exitcode=86"
# A sanitized vellumport-cli runs several times slower: the tests that wait for one wait this
# many times longer (tests/cli/cli_runner.h).
export VP_TEST_WAIT_SCALE=5

# sanitized_build KIND DIR [TARGET...]: every target, or only those named. The thread build
# uses -O1 -g1 (line tables only): less compile time, and still a file and line in every frame.
sanitized_build() {
  local kind="$1" dir="$2"
  shift 2
  local flags=()
  if [ "$kind" = thread ]; then
    flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
  fi
  run cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_WERROR=ON \
    "${flags[@]}" -DVP_SANITIZE="$kind" -DVP_BUILD_UI=OFF -DVP_BUILD_BENCH=OFF
  if [ $# -gt 0 ]; then
    run cmake --build "$dir" --target "$@"
  else
    run cmake --build "$dir"
  fi
}

if [ "$which" = address ] || [ "$which" = all ]; then
  sanitized_build address build-asan
  (cd build-asan && run ctest --output-on-failure --timeout 900 -j "$(nproc)")
fi

if [ "$which" = store ]; then
  sanitized_build address build-asan notes_tests
  (cd build-asan/tests/platform/notes && run ctest --output-on-failure --timeout 900 -j "$(nproc)")
fi

if [ "$which" = thread ] || [ "$which" = all ]; then
  sanitized_build thread build-tsan notes_tests save_job_tests save_hostile_tests corpus_check \
    cli_tests
  (cd build-tsan && run ctest --output-on-failure --timeout 900 -j "$(nproc)" -L '^threads$')
fi
