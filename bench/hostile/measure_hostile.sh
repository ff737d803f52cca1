#!/usr/bin/env bash
# Peak memory (VmHWM) and thread count of the program against a service that misbehaves in one
# way, sampled from /proc while it runs. Inside the test sandbox (loopback only), on the port the
# build baked in as its service origin.
#
# Usage: bash bench/hostile/measure_hostile.sh BUILD_DIR MODE SECONDS [PROGRAM]
#   MODE     endless | dribble | picture | font (see hostile_server.cpp)
#   PROGRAM  the program to measure; default BUILD_DIR/src/zavlo
# The program runs with its address space capped at 3 GB, so that an unbounded read ends there
# rather than taking the machine's memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?build dir}; mode=${2:?mode}; seconds=${3:?seconds}
program=${4:-$build/src/zavlo}
port=$(sed -n 's/.*SERVICE_ORIGIN\[\] = "http:\/\/127\.0\.0\.1:\([0-9]*\)";$/\1/p' \
  "$build/generated/build_settings.h" 2>/dev/null || true)
port=${port:-47801}
exec bash tools/sandbox.sh bash -c '
  set -u
  server=$1; mode=$2; port=$3; seconds=$4; program=$5
  "$server" "$mode" "$port" & server_pid=$!
  trap "kill $server_pid 2>/dev/null" EXIT
  cache=$(mktemp -d)
  ( ulimit -v 3000000; XDG_CACHE_HOME=$cache QT_QPA_PLATFORM=offscreen exec "$program" ) \
    >/dev/null 2>&1 & pid=$!
  peak=0; threads=0; max_threads=0; end=$((SECONDS + seconds))
  while ((SECONDS < end)) && [ -r /proc/$pid/status ]; do
    # A process that has just ended (a zombie) has no memory lines left: keep the last reading.
    v=$(awk "/^VmHWM/ {print \$2}" /proc/$pid/status 2>/dev/null); [ -n "$v" ] && peak=$v
    v=$(awk "/^Threads/ {print \$2}" /proc/$pid/status 2>/dev/null); [ -n "$v" ] && threads=$v
    ((threads > max_threads)) && max_threads=$threads
    [ -n "${HOSTILE_TRACE:-}" ] && echo "  ${SECONDS}s: peak ${peak} kB, ${threads} threads" >&2
    sleep 0.2
  done
  alive=yes; [ -r /proc/$pid/status ] || alive="no (ended by itself)"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  rm -rf "$cache"
  printf "%s after %ss: peak %s MB, threads at the end %s, most threads %s, alive %s\n" \
    "$mode" "$seconds" $((peak / 1024)) "$threads" "$max_threads" "$alive"
' measure "$build/bench/hostile/hostile_server" "$mode" "$port" "$seconds" "$program"
