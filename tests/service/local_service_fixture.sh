#!/usr/bin/env bash
# Starts or stops the build machine's local service for the Windows build's client test:
#   local_service_fixture.sh start SERVICE PORT STATE_DIR   (returns once it listens)
#   local_service_fixture.sh stop STATE_DIR
# It confirms every code by itself, quickly once its picture was fetched, and serves plain HTTP on
# 127.0.0.1.
set -euo pipefail
case $1 in
  start)
    service=$2 port=$3 state=$4
    mkdir -p "$state"
    : >"$state/service.log"
    "$service" --port "$port" --auto-confirm --scan-delay-ms 200 --confirm-delay-ms 200 \
      >"$state/service.log" 2>&1 &
    echo $! >"$state/service.pid"
    # It says where it listens once the socket is open; a start-up failure ends it early.
    for _ in $(seq 600); do
      grep -q "listening on" "$state/service.log" && exit 0
      kill -0 "$(cat "$state/service.pid")" 2>/dev/null || break
      sleep 0.1
    done
    cat "$state/service.log" >&2
    exit 1
    ;;
  stop)
    state=$2
    [ -f "$state/service.pid" ] && kill "$(cat "$state/service.pid")" 2>/dev/null || true
    rm -f "$state/service.pid"
    ;;
esac
