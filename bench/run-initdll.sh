#!/usr/bin/env bash
# Module cycles (InitDLL, finalize) over one kept-alive connection, with a 1 MiB and a 10 MiB
# module, next to the plain cycle of plain_cycle (read, SHA-256, write the copy, load, unload,
# delete: the least work a cycle can be) and the machine's SHA-256 throughput, in the same run;
# then the same cycles with one method call (GetCardStatus) between, for the call's time by size.
#
#   bench/run-initdll.sh
#
# Builds the agent (Release, with the card-module fixture and the list tool) and the cycle
# client, then for each size: a program folder holding a copy of the agent, the fixture padded
# to that size as DorVIKA.dll and an Ostrabel.ini listing it; a private agent started from there;
# initdll_cycle --method none for BENCH_SECONDS (the agent's CPU time counted over it), then with
# the method call for BENCH_SECONDS; plain_cycle on the same file for BENCH_SECONDS. Then
# `openssl speed -evp sha256` on the agent's CPU. Prints a markdown table (also left in the work
# folder as results-initdll.md).
#
# Environment (all optional), besides those of lib.sh:
#   BENCH_SECONDS  seconds per measurement (10)
#   BENCH_SIZES    module sizes in MiB, or KiB with a "k" (1 10; bench/run-all.sh: 100k 1 10)
set -euo pipefail
seconds=${BENCH_SECONDS:-10}
sizes=${BENCH_SIZES:-1 10}
source "$(dirname "$0")/lib.sh"
cycle="$tools/initdll_cycle"
plain="$tools/plain_cycle"

for tool in cmake ninja openssl ss taskset; do
  command -v "$tool" >/dev/null || die "$tool is missing (bench/install-deps installs it)"
done

build_with_card_module

kv() { grep -o "\b$2=[^ ]*" "$1" | tail -1 | cut -d= -f2; }
# "100k" is 100 KiB, "10" is 10 MiB.
size_bytes() { case $1 in *k) echo $((${1%k} * 1024)) ;; *) echo $(($1 * 1048576)) ;; esac; }
size_label() { case $1 in *k) echo "${1%k} KiB" ;; *) echo "$1 MiB" ;; esac; }

declare -A result
for mib in $sizes; do
  padding=$(($(size_bytes "$mib") - $(stat -c %s "$fixture")))
  [ "$padding" -ge 0 ] || die "the fixture is larger than $(size_label "$mib")"
  program_folder "$work/program-${mib}m" "$padding"
  # An installed list is months old. One written a moment ago is read again on every InitDLL
  # until its file times have settled (3 s), which an installed agent never does.
  sleep 4
  start_agent
  say "$(size_label "$mib"): agent pid $agent_pid, port $agent_port"
  out="$work/cycle-${mib}m"
  ticks_before=$(awk '{print $14 + $15}' "/proc/$agent_pid/stat")
  "${pin_client[@]}" "$cycle" --port "$agent_port" --cacert "$ca" --seconds "$seconds" \
    --method none >"$out.out" 2>"$out.err" || die "the cycle client failed: $out.err"
  ticks_after=$(awk '{print $14 + $15}' "/proc/$agent_pid/stat")
  "${pin_client[@]}" "$cycle" --port "$agent_port" --cacert "$ca" --seconds "$seconds" \
    >"$out.method" 2>"$out.err" || die "the cycle client failed: $out.err"
  stop_agent
  mkdir -p "$work/plain-copies"
  "${pin_server[@]}" "$plain" --module "$work/program-${mib}m/DorVIKA.dll" \
    --folder "$work/plain-copies" --seconds "$seconds" >"$out.plain" 2>&1 ||
    die "the plain cycle failed: $out.plain"
  result[$mib.plain_ms]=$(kv "$out.plain" ms_per_cycle)
  result[$mib.plain_cpu_ms]=$(kv "$out.plain" cpu_ms_per_cycle)
  for key in cycles cycles_per_s ms_per_cycle init_ms finalize_ms p50_ms p99_ms; do
    result[$mib.$key]=$(kv "$out.out" "$key")
  done
  result[$mib.method_ms]=$(kv "$out.method" method_ms)
  result[$mib.agent_cpu_ms]=$(awk -v a="$ticks_before" -v b="$ticks_after" -v t="$(getconf CLK_TCK)" \
    -v n="${result[$mib.cycles]}" 'BEGIN {printf "%.3f", 1000 * (b - a) / t / n}')
done

say "openssl speed -evp sha256"
"${pin_server[@]}" openssl speed -evp sha256 -seconds 3 >"$work/sha256.out" 2>/dev/null
# The last column, 16384-byte blocks, in kB/s (1000 bytes) as openssl prints it.
sha_bytes=$(awk '/^sha256/ {v = $NF; sub(/k$/, "", v); printf "%.0f", v * 1000}' "$work/sha256.out")
[ -n "$sha_bytes" ] || die "openssl speed printed no sha256 line: $work/sha256.out"

{
  echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores," \
    "Linux $(uname -r), $(openssl version | cut -d' ' -f1-2)"
  echo "Pinning: $pinning. One connection, ${seconds} s per size."
  echo "SHA-256 (openssl speed -evp sha256, 16384-byte blocks): $(awk -v b="$sha_bytes" \
    'BEGIN {printf "%.0f MB/s", b / 1e6}')"
  echo
  echo "| module | cycles | cycles/s | ms per cycle | InitDLL ms | finalize ms | p99 ms | agent CPU ms per cycle | plain cycle ms | plain CPU ms | agent/plain (time) | agent/plain (CPU) | method call ms | hashing ms | hashing share |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for mib in $sizes; do
    awk -v label="$(size_label "$mib")" -v bytes="$(size_bytes "$mib")" \
      -v c="${result[$mib.cycles]}" -v r="${result[$mib.cycles_per_s]}" \
      -v ms="${result[$mib.ms_per_cycle]}" -v i="${result[$mib.init_ms]}" \
      -v m="${result[$mib.method_ms]}" -v f="${result[$mib.finalize_ms]}" \
      -v p99="${result[$mib.p99_ms]}" -v cpu="${result[$mib.agent_cpu_ms]}" -v sha="$sha_bytes" \
      -v pms="${result[$mib.plain_ms]}" -v pcpu="${result[$mib.plain_cpu_ms]}" \
      'BEGIN {hash = 1000 * bytes / sha
        printf "| %s | %d | %.1f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.3f | %.3f | %.1f%% |\n",
          label, c, r, ms, i, f, p99, cpu, pms, pcpu, ms / pms, cpu / pcpu, m, hash, 100 * hash / ms}'
  done
} | tee "$work/results-initdll.md"
say "results and raw outputs: $work"
