#!/usr/bin/env bash
# Pictures of the main window at work on the virtual audio rig: the engine running, the input card
# muted and the question a close asks while the engine runs, on Linux under Xvfb and for the
# Windows build under Wine, into docs/pictures/{linux,wine}/ (or OUTPUT_DIR/...).
# Usage: bash tools/main_window_pictures.sh [OUTPUT_DIR]
# Needs build/ (the Linux tree) and build-windows/ with its tests (tools/windows/package.sh ...
# -DZAVLO_BUILD_TESTS=ON, as tools/test.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/pictures}")
if [ -z "${ZAVLO_IN_SANDBOX:-}" ]; then
    cmake --build build --target main_window_pictures
    cmake --build build-windows --target main_window_pictures
    exec env ZAVLO_IN_SANDBOX=1 bash tools/sandbox.sh bash "$0" "$out"
fi
xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/ui/main_window_pictures "$out/linux"
eval "$(bash tools/windows/build_deps.sh)"
cxx=x86_64-w64-mingw32-g++-posix
runtime=$(dirname "$($cxx -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(readlink -f "$($cxx -print-file-name=libwinpthread-1.dll)")")
mkdir -p "$out/wine"
bash tests/windows/run_under_wine.sh --rig --dlls "$qt/bin" --dlls "$deps/bin" --dlls "$runtime" \
    --dlls "$winpthread" --qt-plugins "$qt/plugins" -- build-windows/tests/windows/main_window_pictures.exe \
    "Z:$out/wine" "In: wine_mic" "Out: wine_speaker"
