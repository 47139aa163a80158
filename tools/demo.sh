#!/usr/bin/env bash
# Builds the driver and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_SANITIZE=OFF >/dev/null
cmake --build build --target varno Varnospool Varnoface Varnograph
build/bin/varno --version
