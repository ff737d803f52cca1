#!/usr/bin/env bash
# The real window on the virtual audio rig with a fault every period in turn (server killed and
# restarted; the microphone unplugged and plugged back; the server stopped 0.8 s; both cores busy
# for 20 s), the output recorded throughout: breaks in the voice, outages and their healing,
# memory, open files, threads and JACK clients at the start and the end.
# Usage: bash bench/soak/run_soak.sh [minutes, default 30] [seconds between faults, default 60]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build-bench}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 >/dev/null
cmake --build "$dir" -j "$(nproc)" --target soak_bench
export ZAVLO_SOURCE_DIR=$PWD
bash tools/sandbox.sh "$dir/bench/soak/soak_bench" "${1:-30}" "${2:-60}"
