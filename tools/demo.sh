#!/usr/bin/env bash
# Builds the driver and runs the main job: installs the bundled sample
# printer into a fresh machine root, prints its capabilities, and prints the
# sample document to a file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_SANITIZE=OFF >/dev/null
cmake --build build --target varno Varnospool Varnoface Varnograph vnsample_plugin
export VARNO_ROOT="$PWD/build/demo-root"
rm -rf "$VARNO_ROOT"
build/bin/varno install --pdd build/bin/samples/VNCL9000.PDD
build/bin/varno caps --printer "Varno ColorLaser 9000"
build/bin/varno print --printer "Varno ColorLaser 9000" --output "$VARNO_ROOT/sample.pcl"
