#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test. Widget tests
# run on Qt's offscreen platform; the end-to-end tests start their own virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DVP_WERROR=ON
cd "${VP_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
