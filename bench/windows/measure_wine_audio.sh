#!/usr/bin/env bash
# The Windows build's engine under Wine on the virtual audio rig, DirectSound and WASAPI side by
# side in one run, the same build and the same rig: capture-to-output delay, the process's CPU
# and breaks in a continuous tone (bench/windows/wine_audio_bench.cpp). Prints one row each.
#
# Usage: bench/windows/measure_wine_audio.sh [tone seconds per host API, default 180]
# Needs build-windows/ with its tests (the Windows leg of tools/test.sh, or tools/windows/
# package.sh -DZAVLO_BUILD_TESTS=ON).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-180}
if [ -z "${ZAVLO_IN_SANDBOX:-}" ]; then
    exec env ZAVLO_IN_SANDBOX=1 bash tools/sandbox.sh bash "$0" "$seconds"
fi
eval "$(bash tools/windows/build_deps.sh)"
bench=build-windows/tests/windows/wine_audio_bench.exe
[ -f "$bench" ] || { echo "measure_wine_audio: no $bench (build the Windows tests)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zavlo-wine-audio.XXXXXX")
trap 'rm -rf "$work"' EXIT
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")

printf '%-12s %6s %10s %6s %7s %14s\n' 'host API' rate 'delay ms' 'CPU %' breaks 'feeder breaks'
for api in DirectSound WASAPI; do
    # The rig runs at the devices' default rate under Wine, so that nothing on the way resamples.
    ZAVLO_AUDIO_API=$api bash tests/windows/run_under_wine.sh --rig --rate 44100 \
        --dlls "$qt/bin" --dlls "$deps/bin" --dlls "$runtime" --dlls "$winpthread" \
        --qt-plugins "$qt/plugins" -- "$bench" "Z:$work/$api.txt" "$seconds" >"$work/$api.log" 2>&1 ||
        { echo "measure_wine_audio: the $api run failed" >&2; grep -a wine_audio_bench "$work/$api.log" >&2; exit 1; }
    value() { tr ' ' '\n' <"$work/$api.txt" | sed -n "s/^$1=//p"; }
    printf '%-12s %6s %10s %6s %7s %14s\n' "$api" "$(value rate)" "$(value delay_ms)" \
        "$(value cpu_percent)" "$(value breaks)" "$(value feeder_breaks)"
done
echo "(each row: $seconds s of tone; delay from the microphone's port to the speaker's; CPU of the"
echo " whole process as a share of one core)"
