#!/usr/bin/env bash
# The longest hold of the GUI thread at login, logout and close, for the Windows build under Wine
# on the virtual audio rig (bench/gui_hold/gui_hold_probe.cpp built for Windows beside the Wine
# tests). Usage: bench/windows/measure_wine_gui_hold.sh [runs, default 3] [build dir]
# Needs the Windows tree with its tests (tools/windows/package.sh ... -DZAVLO_BUILD_TESTS=ON, as
# tools/test.sh builds it); runs inside the network sandbox. ZAVLO_WINE_WINDOW_MANAGER=openbox
# runs it with a window manager, as on a desktop: without one, Wine's hiding of a window waits
# out its own time-out (about 2 s) for the manager's answer, which is no hold of ours.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
tree=${2:-build-windows}
if [ -z "${ZAVLO_IN_SANDBOX:-}" ]; then
    exec env ZAVLO_IN_SANDBOX=1 bash tools/sandbox.sh bash "$0" "$runs" "$tree"
fi
eval "$(bash tools/windows/build_deps.sh)"
cxx=x86_64-w64-mingw32-g++-posix
runtime=$(dirname "$($cxx -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(readlink -f "$($cxx -print-file-name=libwinpthread-1.dll)")")
report=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-wine-hold.XXXXXX")
trap 'rm -rf "$report"' EXIT
wm=()
[ -n "${ZAVLO_WINE_WINDOW_MANAGER:-}" ] && wm=(--window-manager "$ZAVLO_WINE_WINDOW_MANAGER")
bash tests/windows/run_under_wine.sh --rig "${wm[@]}" --dlls "$qt/bin" --dlls "$deps/bin" --dlls "$runtime" \
    --dlls "$winpthread" --qt-plugins "$qt/plugins" -- "$tree/tests/windows/gui_hold_probe.exe" \
    "$runs" "In: wine_mic" "Out: wine_speaker" "Z:$report/report.txt" >/dev/null 2>&1 || true
cat "$report/report.txt"
