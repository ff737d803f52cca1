#!/usr/bin/env bash
# Sets up and builds the program, starts the local stand-in for the operator's service and runs
# the program against it; the service stops when the program ends.
#
# Usage: bash tools/run.sh [--auto-confirm] [--port PORT] [--nickname NAME]
#   --auto-confirm  every login code is scanned and confirmed by itself a few seconds after the
#                   program fetched its picture;
#                   without it, the service prints each code's confirm address to open in a
#                   browser (or scan the QR code with a phone that reaches this machine).
#   --port PORT     where the service listens on 127.0.0.1 (default 47800); the program is
#                   built for that address.
#   --nickname NAME the nickname of the user the service logs in.
# Without a display ($DISPLAY empty) the program runs under Xvfb and every change on screen is
# saved as a screenshot in a folder named at the start.
set -euo pipefail
cd "$(dirname "$0")/.."

port=47800
service_args=()
auto_confirm=0
while (($#)); do
  case $1 in
    --auto-confirm) auto_confirm=1 ;;
    --port) port=${2:?--port needs a value}; shift ;;
    --nickname) service_args+=(--nickname "${2:?--nickname needs a value}"); shift ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

bash tools/setup.sh

build=build-run
origin=http://127.0.0.1:$port
echo "run: building into $build (service origin $origin)"
cmake -S . -B "$build" -G Ninja -DZAVLO_SERVICE_ORIGIN="$origin" \
  -DZAVLO_BUILD_TESTS=OFF -DZAVLO_BUILD_BENCH=OFF >/dev/null
# The rig's feeder too, for a machine without audio devices (tools/run/virtual_audio.sh).
cmake --build "$build" -j "$(nproc)" --target zavlo zavlo_local_service zavlo_rig_ports

# Everything started below is stopped when this script ends, however it ends.
started=()
stop_all() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    # A background loop's current child first: the loop itself would wait for it.
    pkill -TERM -P "${started[i]}" 2>/dev/null || true
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- Virtual audio rig ----------------------------------------------------------------------
# On a machine without any audio device, the virtual audio rig with a test voice on its mic.
source tools/run/virtual_audio.sh
# ---------------------------------------------------------------------------------------------

if ((auto_confirm)); then
  service_args+=(--auto-confirm)
else
  service_args+=(--print-confirm-address)
fi
# The service prints to this terminal only: nothing of a login is written to disk.
"$build/tools/local_service/zavlo_local_service" --port "$port" "${service_args[@]}" &
service_pid=$!
started+=("$service_pid")
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run: the service did not start (is port $port taken? try --port)" >&2
    exit 1
  fi
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ]; then
  shots="$PWD/$build/screenshots/$(date +%Y%m%d-%H%M%S)"
  mkdir -p "$shots"
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  started+=("$xvfb_pid")
  until [ -s "$display_file" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "run: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  bash tools/run/screenshots.sh "$shots" &
  started+=("$!")
  echo "run: no display; the program runs on Xvfb $DISPLAY, screenshots go to $shots"
fi

if ((auto_confirm)); then
  echo "run: starting the program; the login confirms itself in a few seconds"
else
  echo "run: starting the program; open the confirm address the service prints to log in"
fi
# In the background so that a signal to this script stops it too (through stop_all).
"$build/src/zavlo" &
program_pid=$!
started+=("$program_pid")
status=0
wait "$program_pid" || status=$?
unset 'started[-1]'  # it has ended: nothing left to stop
echo "run: the program ended with status $status"
[ -n "${shots:-}" ] && echo "run: screenshots are in $shots"
exit "$status"
