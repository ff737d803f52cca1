#!/usr/bin/env bash
# Renders the login window and the main window (with a sample user and avatar) to PNG files, so
# that anyone can look at them:
#
#   bash tools/render_windows.sh [OUTPUT_DIR]      # default OUTPUT_DIR: build/windows
#
# Writes OUTPUT_DIR/login_window.png, main_window.png and main_window_levels.png (both meters
# showing a level). Runs on Qt's offscreen platform with Debian's fonts (fonts-ukij-uyghur for the
# Uyghur lines, fonts-noto-cjk for the Chinese), without a network (inside tools/sandbox.sh) and
# without audio devices (an empty virtual audio rig). After a deliberate change of the look,
# `bash tools/render_windows.sh tests/tools/golden` renews the pictures the golden-render test
# expects. Set ZAVLO_RENDER_BUILD_DIR to build somewhere other than build/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/windows}
build=${ZAVLO_RENDER_BUILD_DIR:-build}

bash tools/setup.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target zavlo_render_windows

rig=$(mktemp -d)
trap 'bash tools/audio_rig.sh stop "$rig"; rm -rf "$rig"' EXIT
bash tools/audio_rig.sh start "$rig" --empty >/dev/null
# shellcheck disable=SC1091
source "$rig/env"

font=$(fc-match -f '%{file}' 'UKIJ Basma')
QT_QPA_PLATFORM=offscreen bash tools/sandbox.sh \
    "$build/tools/render_windows/zavlo_render_windows" "$out" "$font"
