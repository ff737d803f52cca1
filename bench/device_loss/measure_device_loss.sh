#!/usr/bin/env bash
# Measures device loss and return on the virtual audio rig: the time from a stream's death to the
# status change, from the device's return to audio in the recorded output, how long a re-scan
# (a device list opened) and a recovery take, and the longest GUI hold during each.
# Usage: bash bench/device_loss/measure_device_loss.sh [outages]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build-bench}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 -DZAVLO_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target device_loss_bench
export ZAVLO_SOURCE_DIR=$PWD
bash tools/sandbox.sh "$dir/bench/device_loss/device_loss_bench" "${1:-5}"
