#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the project's own sources with the compile commands of a
# configured build, and fails on any finding.
#   tools/check-tidy.sh [BUILD_FOLDER, default build-test]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-test}
jobs=$(nproc 2>/dev/null || echo 2)
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
# Only files of the source tree, not the build's generated ones. The GCC-only flags of the
# compile commands are unknown to clang. The include probes are meant not to compile.
run-clang-tidy-14 -quiet -j "$jobs" -p "$build" -extra-arg=-Wno-unknown-warning-option \
  "^$top/(agent|platform|loginmodule|tools|fuzz|tests)/(?!include_rules/probes/)" 2>/dev/null
