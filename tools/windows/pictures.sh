#!/usr/bin/env bash
# Pictures of the Windows build's login window and main window under Wine, on a private X
# server, logged in against the local service (auto-confirm) on the virtual audio rig.
#
# Usage: tools/windows/pictures.sh [OUTPUT_DIR]     (default docs/windows)
# Needs build-windows/src/zavlo.exe (tools/windows/package.sh, built for the origin
# http://127.0.0.1:47801) and the Linux build's local service (build/, tools/test.sh).
# Prints the time from the program's start to the login window's first request.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(mkdir -p "${1:-docs/windows}" && cd "${1:-docs/windows}" && pwd)
if [ -z "${ZAVLO_IN_SANDBOX:-}" ]; then
    # Loopback only: the service's port is nobody else's.
    exec env ZAVLO_IN_SANDBOX=1 bash tools/sandbox.sh bash "$0" "$out"
fi
eval "$(bash tools/windows/build_deps.sh)"
service=build/tools/local_service/zavlo_local_service
program=build-windows/src/zavlo.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-pictures.XXXXXX")
pids=()
cleanup() {
    set +e
    [ -f "$work/prefix/env" ] && (source "$work/prefix/env" && /usr/lib/wine/wineserver -k)
    [ -f "$work/rig/jackd.pid" ] && bash tools/audio_rig.sh stop "$work/rig"
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 60 -u "$display_fd" display
export DISPLAY=":$display"
"$service" --port 47801 --auto-confirm --scan-delay-ms 8000 --confirm-delay-ms 1000 \
    >"$work/service.log" 2>&1 &
pids+=($!)
bash tools/audio_rig.sh start "$work/rig" --owner $$ >/dev/null
bash tools/windows/wine_rig.sh "$work/prefix" "$work/rig" >/dev/null
# shellcheck disable=SC1091
source "$work/prefix/env"
export WINEPATH="Z:$qt/bin;Z:$deps/bin;Z:$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)");Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="Z:$qt/plugins"

wait_for() {  # pattern in the service's log, seconds
    local i
    for ((i = 0; i < $2 * 20; i++)); do
        grep -q "$1" "$work/service.log" && return 0
        sleep 0.05
    done
    echo "pictures: no \"$1\" in the service's log" >&2
    return 1
}
shown_window() {  # title pattern (grep -E on the quoted name): prints the shown window's id
    local id
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' || continue
        xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qE "= \"$1\"$" && { echo "$id"; return 0; }
    done
    return 1
}
shot() {  # title pattern, file: waits until that window is shown, then saves it
    local i id=''
    for ((i = 0; i < 6000; i++)); do
        id=$(shown_window "$1") && break
        sleep 0.05
    done
    [ -n "$id" ] || { echo "pictures: no window \"$1\" shown" >&2; return 1; }
    # Its first paint: Wine maps the window before Qt has drawn into it.
    sleep 2
    import -silent -window "$id" -define png:exclude-chunks=date,time "$2"
}

started=$(date +%s%N)
/usr/lib/wine/wine64 "$program" >"$work/zavlo.log" 2>&1 &
pids+=($!)
wait_for 'create: new code' 300
echo "start-up to the login window's first request: $((($(date +%s%N) - started) / 1000000)) ms"
wait_for 'GET /qr/' 60
# The QR picture arrives and is drawn; the scan comes seconds later.
shot 'Zavlo电商直播音频系统' "$out/login_window.png"
wait_for 'GET /avatar.png 200' 120
shot 'Zavlo电商直播音频系统 V.*' "$out/main_window.png"
grep -q 'Unhandled' "$work/zavlo.log" && { echo "pictures: the program crashed:" >&2; cat "$work/zavlo.log" >&2; exit 1; }
ls -l "$out"
