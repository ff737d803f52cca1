#!/usr/bin/env bash
# Measures the engine on the virtual audio rig: CPU use over a span (default 30 s) with the
# engine and an input preview running, the capture-to-output delay, peak memory with the main
# window open, and how long the GUI thread is held by a stop after the devices vanished.
# Usage: bash bench/engine/measure_engine.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 -DZAVLO_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target engine_rig_bench engine_device_loss_test
export ZAVLO_SOURCE_DIR=$PWD
bash tools/sandbox.sh "$dir/bench/engine/engine_rig_bench" "${1:-30}"
# The device-loss test reports (without judging it) how long a stop, a close and a logout held
# the GUI while the engine waited for its devices; bench/device_loss measures the rest.
QT_QPA_PLATFORM=offscreen bash tools/sandbox.sh "$dir/tests/ui/engine_device_loss_test" \
  waiting_ends_for_good 2>&1 | grep -o '".*" while waiting held.*' || true
