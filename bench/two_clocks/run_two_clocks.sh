#!/usr/bin/env bash
# The voice across two real clocks: the microphone on a JACK server whose crystal runs PPM parts
# per million off, the output on a PulseAudio server on the machine's clock. Prints breaks, the
# 1-s pitch against the clocks' true ratio and the delay over time (two_clocks_bench.cpp).
# Usage: bash bench/two_clocks/run_two_clocks.sh [minutes, default 5] [ppm, default 300]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build-bench}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 -DZAVLO_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target two_clocks_bench
export ZAVLO_SOURCE_DIR=$PWD
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} bash tools/sandbox.sh \
  "$dir/bench/two_clocks/two_clocks_bench" "${1:-5}" "${2:-300}"
