#!/usr/bin/env bash
# Cross-builds the program for Windows x86-64 in build-windows/ and packs its NSIS installer,
# build-windows/zavlo-<version>-win64.exe. Extra arguments go to CMake's configure step, for
# example -DZAVLO_SERVICE_ORIGIN=http://127.0.0.1:PORT or -DZAVLO_BUILD_TESTS=ON (the Windows
# build of the GUI-free tests, run by `ctest --test-dir build-windows` under Wine).
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/setup.sh windows

# Qt for Windows, PortAudio, speexdsp and nlohmann's JSON, from the cache outside the tree.
# The packages' folders are given, not only searched for, so that a build tree made against an
# earlier build of them (another cache key) follows the new one.
eval "$(bash tools/windows/build_deps.sh)"

jobs=${ZAVLO_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# The icon files are drawn from the SVG source by a small program of the build machine's own:
# there is no Qt SVG for Windows here.
cmake -S . -B build-windows/host-tools -G Ninja -DZAVLO_BUILD_TESTS=OFF -DZAVLO_BUILD_BENCH=OFF \
  -DZAVLO_BUILD_TOOLS=OFF >/dev/null
cmake --build build-windows/host-tools -j "$jobs" --target zavlo_icon_maker

cmake -S . -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/mingw64-toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$qt;$deps;$json" \
  -Dportaudio_DIR="$deps/lib/cmake/portaudio" -DSampleRate_DIR="$deps/lib/cmake/SampleRate" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DZAVLO_HOST_ICON_MAKER="$PWD/build-windows/host-tools/tools/icon_maker/zavlo_icon_maker" \
  -DZAVLO_BUILD_TESTS=OFF -DZAVLO_BUILD_BENCH=OFF -DZAVLO_BUILD_TOOLS=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tools/windows/wine_run.sh" \
  "$@" >/dev/null
cmake --build build-windows -j "$jobs"
(cd build-windows && cpack -G NSIS >/dev/null)
ls -l build-windows/zavlo-*-win64.exe
