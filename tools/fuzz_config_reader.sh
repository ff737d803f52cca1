#!/usr/bin/env bash
# Builds the preference file reader's libFuzzer target with clang (the main build uses g++) and
# runs it. Usage: tools/fuzz_config_reader.sh [seconds, default 60] [extra libFuzzer flags...]
# The growing corpus lives in build-fuzz/config_reader_corpus, seeded from tests/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
out=build-fuzz
mkdir -p "$out/config_reader_corpus" "$out/config_reader_crashes"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Werror -I src \
  tests/fuzz/config_reader_fuzz.cpp src/ui/config_format.cpp \
  -o "$out/config_reader_fuzz"

cp -n tests/fuzz/corpus/config_reader/* "$out/config_reader_corpus/" 2>/dev/null || true
# No -jobs: the build machines have two cores to share.
exec "$out/config_reader_fuzz" "$out/config_reader_corpus" \
  -dict=tests/fuzz/json.dict -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -artifact_prefix="$out/config_reader_crashes/" -print_final_stats=1 "$@"
