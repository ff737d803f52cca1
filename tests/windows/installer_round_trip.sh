#!/usr/bin/env bash
# The Windows installer under Wine: a silent install into a fresh prefix, the installed program
# logged in against the local service (auto-confirm) up to its main window with its preference
# file beside it, then a silent uninstall that leaves nothing behind.
#
# Usage: installer_round_trip.sh INSTALLER SERVICE_LOG
#   INSTALLER    build-windows/zavlo-<version>-win64.exe (tools/windows/package.sh)
#   SERVICE_LOG  the log of the local service that runs, in auto-confirm mode, on the origin the
#                Windows build was made for (tests/service/local_service_fixture.sh)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
(($# == 2)) || { sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2; }
installer=$1 service_log=$2
for file in "$installer" "$service_log"; do
    [ -f "$file" ] || { echo "installer_round_trip: $file is missing" >&2; exit 1; }
done
# Generous: a loaded machine, and Wine's first start of a program in a fresh prefix.
SAFETY_S=300
main_title_prefix='Zavlo电商直播音频系统 V'

work=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-installer.XXXXXX")
pids=()
cleanup() {
    set +e
    [ -f "$work/prefix/env" ] && (source "$work/prefix/env" && /usr/lib/wine/wineserver -k) 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "installer_round_trip: $*" >&2; exit 1; }

wait_until() {  # seconds, command...: true once the command succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 60 -u "$display_fd" display || fail "no X server"
export DISPLAY=":$display"
bash "$repo/tools/windows/wine_rig.sh" "$work/prefix" >/dev/null
# shellcheck disable=SC1091
source "$work/prefix/env"
wine=/usr/lib/wine/wine64
drive_c=$work/prefix/drive_c
home=$drive_c/Zavlo

# Silent install; the installer may hand over to further processes, so wait for all of them.
"$wine" "Z:$(realpath "$installer")" /S '/D=C:\Zavlo' >"$work/install.log" 2>&1 ||
    fail "the installer failed: $(cat "$work/install.log")"
/usr/lib/wine/wineserver -w
for file in zavlo.exe logo.ico Qt6Core.dll libportaudio.dll platforms/qwindows.dll \
    tls/qschannelbackend.dll; do
    [ -f "$home/$file" ] || fail "not installed: $file"
done
uninstaller=$(find "$home" -maxdepth 1 -iname 'uninstall*.exe' | head -1)
[ -n "$uninstaller" ] || fail "no uninstaller in $(ls "$home")"
links=$(find "$drive_c" -iname 'Zavlo*.lnk' | wc -l)
((links >= 2)) || fail "expected start menu and desktop shortcuts, found $links"
grep -qi 'CurrentVersion\\\\Uninstall\\\\Zavlo' "$work/prefix/system.reg" ||
    fail "no entry under installed programs"

# The installed program against the local service, up to its main window.
seen=$(wc -l <"$service_log")
new_service_lines() { tail -n "+$((seen + 1))" "$service_log"; }
logged_in() { new_service_lines | grep -q 'GET /avatar.png 200'; }
(cd "$home" && exec "$wine" 'C:\Zavlo\zavlo.exe') >"$work/zavlo.log" 2>&1 &
program=$!
pids+=("$program")
main_window_shown() {
    local id
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' || continue
        xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qF "= \"$main_title_prefix" && return 0
    done
    return 1
}
wait_until "$SAFETY_S" logged_in || fail "no login: $(new_service_lines; cat "$work/zavlo.log")"
wait_until "$SAFETY_S" main_window_shown || fail "no main window: $(cat "$work/zavlo.log")"
kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$work/zavlo.log")"
# One copy per user: a second start hands over to the running copy and ends with 0 at once.
(cd "$home" && exec timeout "$SAFETY_S" "$wine" 'C:\Zavlo\zavlo.exe') >"$work/again.log" 2>&1 ||
    fail "a second start did not end with 0: $(cat "$work/again.log")"
kill -0 "$program" 2>/dev/null || fail "the running copy ended at a second start"
# Its folder is the user's to write under Wine, so the preference file stays beside it.
wait_until "$SAFETY_S" test -f "$home/config.json" || fail "no config.json beside zavlo.exe"
/usr/lib/wine/wineserver -k
wait "$program" 2>/dev/null || true

# Silent uninstall: nothing of the program stays.
"$wine" "$(sed 's#^.*/drive_c#C:#; s#/#\\#g' <<<"$uninstaller")" /S >"$work/uninstall.log" 2>&1 ||
    fail "the uninstaller failed: $(cat "$work/uninstall.log")"
/usr/lib/wine/wineserver -w
[ ! -e "$home" ] || fail "left behind: $(find "$home" | head -20)"
links=$(find "$drive_c" -iname 'Zavlo*.lnk' | wc -l)
((links == 0)) || fail "$links shortcuts left behind"
! grep -qi 'CurrentVersion\\\\Uninstall\\\\Zavlo' "$work/prefix/system.reg" ||
    fail "the entry under installed programs stayed"
echo "installer_round_trip: installed, logged in, main window shown, uninstalled without a trace"
