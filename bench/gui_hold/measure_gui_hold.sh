#!/usr/bin/env bash
# The longest hold of the GUI thread at login, logout and close on the virtual audio rig: builds
# the probe and runs it inside the network sandbox (which gives the rig a /dev/shm of its own).
# Usage: bash bench/gui_hold/measure_gui_hold.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 -DZAVLO_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target gui_hold_probe
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} bash tools/sandbox.sh "$dir/bench/gui_hold/gui_hold_probe" "${1:-5}"
