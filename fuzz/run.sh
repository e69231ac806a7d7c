#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time.
#   fuzz/run.sh [SECONDS per target, default 60] [TARGET...]
# Inputs that find new paths are kept in $FUZZ_BUILD/corpus/<target> (the seeds in
# fuzz/<target>/corpus are read, never written). A crash leaves its input in
# $FUZZ_BUILD/crashes/<target>/ and the script fails: once fixed, the input belongs in
# fuzz/<target>/regressions, where the test suite replays it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(request dispatch list_text hex_decode log_text pin_mask)
build=${FUZZ_BUILD:-$top/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$top" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

failed=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/crashes/$target"
  echo "== $target: ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$target/" \
      "$build/corpus/$target" "$top/fuzz/$target/corpus" 2>"$build/$target.log"; then
    failed+=("$target")
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)|^==[0-9]+==ERROR|SUMMARY' \
    "$build/$target.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (logs and inputs in $build)" >&2
  exit 1
fi
echo "fuzz: no crash in ${targets[*]}"
