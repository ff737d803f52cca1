#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the threaded audio parts under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
# Let ccache share results between clones of the repository on one machine.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The port the tests' builds bake in as the service origin; end-to-end tests serve on it.
origin=http://127.0.0.1:47801

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DZAVLO_SERVICE_ORIGIN=$origin "$@" >/dev/null
}

configure build
cmake --build build -j "$jobs"
configure build-asan -DZAVLO_SANITIZE=ON -DZAVLO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
configure build-tsan -DZAVLO_TSAN=ON -DZAVLO_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target tsan_tests

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_ctest() {  # dir, extra ctest args...
  local dir=$1; shift
  echo "== tests in $dir"
  bash tools/sandbox.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

run_ctest build-tsan -L tsan
run_ctest build-asan -LE no_sanitizer
run_ctest build
