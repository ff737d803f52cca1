#!/usr/bin/env bash
# The program side by side with its floor, in one run on one virtual audio rig: the engine
# against a sox passthrough from the rig's microphone to its speaker (delay, CPU, memory), the
# idle window with a preview, the GUI thread's hold during a start and a stop, and start-up to
# the login window against a minimal Qt Widgets program. Each figure is printed beside the
# peer's or the floor's, with their ratio. The running program's CPU is set beside two floors: its
# two streams alone (bare_streams) and the same with one level bar repainting in a Qt window
# (bare_streams_window). The delay is also given beside its floor: the program's
# two streams bridged by the least that keeps a half-block margin for late captures
# (floor_pass_through).
# Usage: bash bench/floor/measure_against_floor.sh [seconds per CPU span, default 20] [start-ups, default 10]
# ZAVLO_BENCH_SECOND_BUILD_DIR names the build directory of another branch (configured with the
# benchmarks): its engine's delay is measured in the same run, after this one's, and printed
# beside the floor and this program's (labelled $ZAVLO_BENCH_SECOND_LABEL, default "second").
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ZAVLO_BENCH_BUILD_DIR:-build}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:47801 -DZAVLO_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target floor_bench engine_host bare_streams bare_streams_window floor_pass_through zavlo_rig_ports \
    qt_floor_window startup_probe
if [ -n "${ZAVLO_BENCH_SECOND_BUILD_DIR:-}" ]; then
  second=$(cd "$ZAVLO_BENCH_SECOND_BUILD_DIR" && pwd)
  cmake --build "$second" -j "$(nproc)" --target engine_host
  export ZAVLO_FLOOR_SECOND_HOST="$second/bench/floor/engine_host"
  export ZAVLO_FLOOR_SECOND_LABEL="${ZAVLO_BENCH_SECOND_LABEL:-second}"
fi
export ZAVLO_SOURCE_DIR=$PWD
bash tools/sandbox.sh bash -c '
  set -e
  echo "== engine and idle window against sox on one rig"
  "$1/bench/floor/floor_bench" "$1/bench/floor/engine_host" "$2"
  echo
  echo "== start-up to the login window against a minimal Qt Widgets window"
  "$1/bench/startup/startup_probe" "$3" --floor "$1/bench/floor/qt_floor_window" | grep -v "^run "
' measure "$dir" "${1:-20}" "${2:-10}"
