#!/usr/bin/env bash
# Runs a Windows test executable under Wine, on an X server, a Wine prefix and (with --rig) a
# virtual audio rig of its own, and ends with the executable's exit code.
#
# Usage: run_under_wine.sh [--rig] [--in PCM]... [--out PCM]... [--dlls DIR]... [--qt-plugins DIR]
#                    -- EXE [ARGS...]
#   --rig            starts a rig (tools/audio_rig.sh) and gives the prefix its devices
#                    (tools/windows/wine_rig.sh, which --in and --out are passed to)
#   --rate R         the rig's rate (default 48000)
#   --dlls DIR       a folder where Wine looks for DLLs (WINEPATH)
#   --qt-plugins DIR Qt's plugin folder (QT_PLUGIN_PATH), for executables without Qt beside them
#   --qtest          EXE is a Qt Test: its report goes through a file and is printed here (its
#                    standard output does not come through Wine)
#   --window-manager CMD
#                    runs CMD (e.g. openbox) on the X server first, as a desktop has one: Wine waits
#                    for a window manager's answer when it hides a window, and without one it
#                    waits out its own time-out
#
# What only the Linux side can do for the executable (feeding and recording the rig, stopping
# and restarting its server) it asks for with request files in the rig's folder
# (tests/windows/rig_requests.h); a loop here carries each out and answers with its exit code.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

with_rig=0 qtest=0 rate=48000 rig_args=() wine_path='' qt_plugins='' window_manager=''
windows_path() { echo "Z:$1"; }  # Wine shows the Linux file system as drive Z:
while (($#)); do
    case $1 in
        --rig) with_rig=1; shift ;;
        --qtest) qtest=1; shift ;;
        --rate) rate=$2; shift 2 ;;
        --in | --out) rig_args+=("$1" "$2"); shift 2 ;;
        --dlls) wine_path+="${wine_path:+;}$(windows_path "$2")"; shift 2 ;;
        --qt-plugins) qt_plugins=$(windows_path "$2"); shift 2 ;;
        --window-manager) window_manager=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "usage: $0 [--rig] [--in PCM]... [--out PCM]... -- EXE [ARGS...]" >&2; exit 2 ;;
    esac
done
(($#)) || { echo "run_under_wine: no executable" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-wine.XXXXXX")
rig=$work/rig
x_pid='' server_pid='' wm_pid=''
cleanup() {
    set +e
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; fi
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
    if [ -f "$work/prefix/env" ]; then
        (source "$work/prefix/env" && /usr/lib/wine/wineserver -k) 2>/dev/null
    fi
    [ -f "$rig/jackd.pid" ] && bash "$repo/tools/audio_rig.sh" stop "$rig"
    if [ -n "$x_pid" ]; then kill "$x_pid" 2>/dev/null; wait "$x_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A private X server; -displayfd tells which display number it took once it is ready.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
read -r -t 60 -u "$display_fd" display || { echo "run_under_wine: no X server" >&2; cat "$work/xvfb.log" >&2; exit 1; }
exec {display_fd}>&-
export DISPLAY=":$display"
if [ -n "$window_manager" ]; then
    $window_manager >"$work/window_manager.log" 2>&1 &
    wm_pid=$!
fi

if ((with_rig)); then
    bash "$repo/tools/audio_rig.sh" start "$rig" --rate "$rate" --owner $$ >/dev/null
    bash "$repo/tools/windows/wine_rig.sh" "$work/prefix" "$rig" "${rig_args[@]}" >/dev/null
    mkdir -p "$rig/requests"
    export ZAVLO_RIG_DIR=$rig
else
    bash "$repo/tools/windows/wine_rig.sh" "$work/prefix" >/dev/null
fi
# shellcheck disable=SC1091
source "$work/prefix/env"
# CTest's environment for Qt tests names the offscreen platform: these run in real windows.
export QT_QPA_PLATFORM=windows
[ -z "$wine_path" ] || export WINEPATH="$wine_path"
[ -z "$qt_plugins" ] || export QT_PLUGIN_PATH="$qt_plugins"

start_recorder() {  # audio_rig.sh command, file, seconds: answered once the recording has begun
    local i
    rm -f "$rig/record.out"
    bash "$repo/tools/audio_rig.sh" "$1" "$rig" "$rig/$2" "$3" </dev/null >"$rig/record.out" 2>&1 &
    echo $! >"$rig/record.pid"
    # The recorder says so once its ports are connected: whatever plays from then on is in the file.
    for ((i = 0; i < 1200; i++)); do
        grep -qx recording "$rig/record.out" 2>/dev/null && return 0
        kill -0 "$(cat "$rig/record.pid")" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

carry_out() {  # request words...
    case $1 in
        feed)
            bash "$repo/tools/audio_rig.sh" feed "$rig" "$rig/$2" </dev/null >/dev/null 2>&1 &
            echo $! >"$rig/feed.pid"
            ;;
        stop_feed)
            [ -f "$rig/feed.pid" ] && kill "$(cat "$rig/feed.pid")" 2>/dev/null
            rm -f "$rig/feed.pid"
            ;;
        start_recording) start_recorder record "$2" "$3" ;;
        # The microphone's first port and both speaker ports in one 3-channel file, so that the
        # voice going in and coming out share one time line.
        start_recording_mic_and_speaker) start_recorder record-mic-and-speaker "$2" "$3" ;;
        finish_recording) wait "$(cat "$rig/record.pid")" ;;
        stop) bash "$repo/tools/audio_rig.sh" stop "$rig" ;;
        restart) bash "$repo/tools/audio_rig.sh" restart "$rig" >/dev/null ;;
        *) return 2 ;;
    esac
}

serve_requests() {
    local request words status
    # shellcheck disable=SC1091
    source "$rig/env"
    while :; do
        for request in "$rig"/requests/*.request; do
            [ -e "$request" ] || continue
            IFS=$'\t' read -r -a words <"$request"
            status=0
            carry_out "${words[@]}" || status=$?
            echo "$status" >"${request%.request}.tmp"
            mv "${request%.request}.tmp" "${request%.request}.done"
            rm -f "$request"
        done
        sleep 0.05
    done
}

if ((with_rig)); then
    serve_requests &
    server_pid=$!
fi

status=0
if ((qtest)); then
    /usr/lib/wine/wine64 "$@" -o "$(windows_path "$work/report.txt"),txt" || status=$?
    cat "$work/report.txt" 2>/dev/null || echo "run_under_wine: the test wrote no report" >&2
else
    /usr/lib/wine/wine64 "$@" || status=$?
fi
exit "$status"
