#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_SANITIZE=OFF -DVN_TEST_DIRS= >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)"
