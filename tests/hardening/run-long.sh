#!/usr/bin/env bash
# The long hardening runs, outside the test suite:
#   the load test at full size (50 connections, 100000 mixed requests) in the test build,
#   the silent-connection flood at full size (OSTRABEL_FLOOD_CONNECTIONS, default 15000, or what
#   the hard descriptor limit allows) against an agent held to 1024 descriptors, a browser's
#   preflight and request each answered within 100 ms meanwhile (OSTRABEL_FLOOD_ANSWER_MS), and
#   each fuzz target for FUZZ_SECONDS (default 1800).
# Builds into build-test (RelWithDebInfo) and build-fuzz like tools/dev test.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset dev >/dev/null
cmake --build build-test -j "$jobs" --target hardening_tests
(cd build-test &&
  OSTRABEL_LOAD_CONNECTIONS=${OSTRABEL_LOAD_CONNECTIONS:-50} \
  OSTRABEL_LOAD_REQUESTS=${OSTRABEL_LOAD_REQUESTS:-100000} \
  ctest -R 'Load\.' --output-on-failure --timeout 3600)
hard=$(ulimit -Hn)
flood=${OSTRABEL_FLOOD_CONNECTIONS:-15000}
if [ "$hard" != unlimited ] && [ "$flood" -gt $((hard - 64)) ]; then
  flood=$((hard - 64))
fi
(cd build-test &&
  OSTRABEL_FLOOD_CONNECTIONS=$flood OSTRABEL_FLOOD_ANSWER_MS=${OSTRABEL_FLOOD_ANSWER_MS:-100} \
    ctest -R 'Faults\.ASilentFlood' --output-on-failure --timeout 3600)
fuzz/run.sh "${FUZZ_SECONDS:-1800}"
