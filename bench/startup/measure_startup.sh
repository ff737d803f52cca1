#!/usr/bin/env bash
# Measures the program's start-up, from process start to the login window shown, with the font
# served from a loopback server: builds the program for the loopback origin and runs the probe
# inside the network sandbox. Usage: bash bench/startup/measure_startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 -DZAVLO_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target startup_probe
bash tools/sandbox.sh "$dir/bench/startup/startup_probe" "${1:-10}"
