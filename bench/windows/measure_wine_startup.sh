#!/usr/bin/env bash
# Start-up of the Windows build under Wine: from the process's start to its login window shown
# (mapped on the X server under its title), in a prefix that has run the program once already,
# font served over loopback by the local service. Prints each run and the median.
#
# Usage: bench/windows/measure_wine_startup.sh [runs, default 5]
# Needs build-windows/src/zavlo.exe (tools/windows/package.sh for http://127.0.0.1:47801) and
# the Linux build's local service (build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
if [ -z "${ZAVLO_IN_SANDBOX:-}" ]; then
    exec env ZAVLO_IN_SANDBOX=1 bash tools/sandbox.sh bash "$0" "$runs"
fi
eval "$(bash tools/windows/build_deps.sh)"
work=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-wine-startup.XXXXXX")
pids=()
cleanup() {
    set +e
    [ -f "$work/prefix/env" ] && (source "$work/prefix/env" && /usr/lib/wine/wineserver -k)
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 60 -u "$display_fd" display
export DISPLAY=":$display"
build/tools/local_service/zavlo_local_service --port 47801 >"$work/service.log" 2>&1 &
pids+=($!)
bash tools/windows/wine_rig.sh "$work/prefix" >/dev/null
# shellcheck disable=SC1091
source "$work/prefix/env"
export WINEPATH="Z:$qt/bin;Z:$deps/bin;Z:$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)");Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="Z:$qt/plugins"

login_shown() {
    local id
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qF '= "Zavlo电商直播音频系统"' || continue
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}

times=()
# Run 0 warms the prefix (Wine's first start of a program builds caches) and is not counted.
for ((run = 0; run <= runs; run++)); do
    started=$(date +%s%N)
    /usr/lib/wine/wine64 build-windows/src/zavlo.exe >/dev/null 2>&1 &
    program=$!
    until login_shown; do sleep 0.01; done
    ms=$((($(date +%s%N) - started) / 1000000))
    /usr/lib/wine/wineserver -k
    wait "$program" 2>/dev/null || true
    if ((run > 0)); then
        times+=("$ms")
        echo "run $run: ${ms} ms"
    else
        echo "warm-up run: ${ms} ms"
    fi
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
echo "start-up to the login window under Wine: median ${median} ms of ${runs} runs"
