#!/usr/bin/env bash
# Builds everything and runs every test (native units, the real window under Xvfb,
# the backend against the real client library, the page in vitest and in Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DTAVRO_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

# Window and browser tests are heavy; keep a few at a time so a 2-core machine copes.
parallel=$(( jobs < 4 ? jobs : 4 ))
ctest --test-dir build --output-on-failure -j"$parallel" --timeout 1200
