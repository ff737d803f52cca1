#!/usr/bin/env bash
# Sets up, builds and runs every test, in legs that each build only what they run:
#   linux    the normal build and its whole suite
#   asan     the tests labelled "sanitize" (threads and parsing) under AddressSanitizer +
#            UndefinedBehaviorSanitizer
#   tsan     the tests labelled "tsan" under ThreadSanitizer
#   windows  the Windows build and its installer (tools/windows/package.sh), then every test of
#            the Windows tree under Wine: the GUI-free ones and those labelled "windows" (the
#            Windows program on the rig, the installer)
# The benchmarks are built by their own scripts (bench/*/*.sh). Each leg's wall time is printed
# at the end, also when a leg fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Let ccache share results between clones of the repository on one machine.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The port the tests' builds bake in as the service origin; end-to-end tests serve on it.
origin=http://127.0.0.1:47801

leg_names=()
leg_seconds=()
leg_started=$SECONDS
current_leg=""
start_leg() {
  end_leg
  current_leg=$1
  leg_started=$SECONDS
  echo "== leg $1"
}
end_leg() {
  if [ -n "$current_leg" ]; then
    leg_names+=("$current_leg")
    leg_seconds+=($((SECONDS - leg_started)))
    current_leg=""
  fi
}
report_legs() {
  local status=$? i total=0
  end_leg
  echo "== wall time per leg"
  for i in "${!leg_names[@]}"; do
    printf '   %-8s %4dm%02ds\n' "${leg_names[$i]}" $((leg_seconds[i] / 60)) $((leg_seconds[i] % 60))
    total=$((total + leg_seconds[i]))
  done
  printf '   %-8s %4dm%02ds%s\n' all $((total / 60)) $((total % 60)) \
    "$( ((status == 0)) || echo " (stopped by a failure)")"
}
trap report_legs EXIT

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=$origin -DZAVLO_BUILD_BENCH=OFF "$@" >/dev/null
}

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_ctest() {  # dir, extra ctest args...
  local dir=$1; shift
  echo "== tests in $dir $*"
  bash tools/sandbox.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

start_leg linux
bash tools/setup.sh windows
configure build
cmake --build build -j "$jobs"
run_ctest build

start_leg asan
configure build-asan -DZAVLO_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target sanitize_tests
run_ctest build-asan -L '^sanitize$' -E '^engine_device_loss_test$'
# Under ASan this test's recordings of the rig's speaker show, in about one run in four, a
# deviation of about 0.01 at the start of one block, while the microphone delivered only
# silence; it has never shown in the plain build above, which runs the same test without
# retries. Until its cause is found, a second run is allowed here; a fault that repeats, and
# every sanitizer report that repeats, still fails.
run_ctest build-asan -R '^engine_device_loss_test$' --repeat until-pass:2

start_leg tsan
configure build-tsan -DZAVLO_TSAN=ON
cmake --build build-tsan -j "$jobs" --target tsan_tests
run_ctest build-tsan -L '^tsan$'

start_leg windows
# The Windows build's client tests talk to the normal build's local service.
bash tools/windows/package.sh -DZAVLO_SERVICE_ORIGIN=$origin -DZAVLO_BUILD_TESTS=ON \
  -DZAVLO_LOCAL_SERVICE_EXECUTABLE="$PWD/build/tools/local_service/zavlo_local_service"
run_ctest build-windows
