#!/usr/bin/env bash
# Start-up of the Windows build under Wine: from the process's start to its login window shown,
# and on to its main window (mapped on the X server under their titles), logged in by the local
# service's auto-confirm, in a prefix that has run the program once already, with the virtual
# audio rig's devices in Wine's audio driver (the main window lists them before it shows), font
# served over loopback. Prints each run and the medians.
#
# Usage: bench/windows/measure_wine_startup.sh [runs, default 5] [build folder, default build-windows]
# Needs BUILD/src/zavlo.exe (tools/windows/package.sh for http://127.0.0.1:47801; the libraries
# it was built against are found through BUILD/CMakeCache.txt) and the Linux build's local
# service (build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
build=$(cd "${2:-build-windows}" && pwd)
if [ -z "${ZAVLO_IN_SANDBOX:-}" ]; then
    exec env ZAVLO_IN_SANDBOX=1 bash tools/sandbox.sh bash "$0" "$runs" "$build"
fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
qt=$(cd "$(cached Qt6_DIR)/../../.." && pwd)
deps=$(cd "$(cached portaudio_DIR)/../../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-wine-startup.XXXXXX")
pids=()
cleanup() {
    set +e
    [ -f "$work/prefix/env" ] && (source "$work/prefix/env" && /usr/lib/wine/wineserver -k)
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -f "$work/rig/jackd.pid" ] && bash tools/audio_rig.sh stop "$work/rig"
    rm -rf "$work"
}
trap cleanup EXIT

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 60 -u "$display_fd" display
export DISPLAY=":$display"
build/tools/local_service/zavlo_local_service --port 47801 --auto-confirm --scan-delay-ms 0 \
    --confirm-delay-ms 0 >"$work/service.log" 2>&1 &
pids+=($!)
bash tools/audio_rig.sh start "$work/rig" --rate 44100 --owner $$ >/dev/null
bash tools/windows/wine_rig.sh "$work/prefix" "$work/rig" >/dev/null
# shellcheck disable=SC1091
source "$work/prefix/env"
export WINEPATH="Z:$qt/bin;Z:$deps/bin;Z:$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)");Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="Z:$qt/plugins"

shown() {  # title, or title prefix with --prefix
    local id match="= \"$1\""
    [ "${2:-}" = --prefix ] && match="= \"$1"
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qF "$match" || continue
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

login_times=() main_times=()
# Run 0 warms the prefix (Wine's first start of a program builds caches) and is not counted.
for ((run = 0; run <= runs; run++)); do
    rm -f "$build/src/config.json"  # no remembered devices, no preview at start
    started=$(date +%s%N)
    /usr/lib/wine/wine64 "$build/src/zavlo.exe" >/dev/null 2>&1 &
    program=$!
    until shown 'Zavlo电商直播音频系统'; do sleep 0.01; done
    login_ms=$(ms_since "$started")
    until shown 'Zavlo电商直播音频系统 V' --prefix; do sleep 0.01; done
    main_ms=$(ms_since "$started")
    /usr/lib/wine/wineserver -k
    wait "$program" 2>/dev/null || true
    if ((run > 0)); then
        login_times+=("$login_ms")
        main_times+=("$main_ms")
        echo "run $run: login window ${login_ms} ms, main window ${main_ms} ms"
    else
        echo "warm-up run: login window ${login_ms} ms, main window ${main_ms} ms"
    fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "start-up under Wine, median of ${runs} runs: login window $(median "${login_times[@]}") ms," \
    "main window $(median "${main_times[@]}") ms"
