#!/usr/bin/env bash
# What the shape of a large request costs: requests of about 1 MiB sent as one padding header
# ("plain") or as "GET /?ExecMethod=x&" followed by "Param1=&" again and again ("fields"), each
# in 16 KiB TLS records and again with its first BENCH_TINY_RECORDS bytes in one-byte records;
# the agent and nginx (one worker, header buffers of 2 MiB so that it takes them whole) in the
# same run, one kept-alive connection each.
#
#   bench/run-request-shapes.sh
#
# Prints a markdown table (also left in the work folder as results.md): server CPU time per
# request, and how much more than the plain request in 16 KiB records each shape costs that
# server. One-byte records cost any TLS server the decryption of every record; nginx's row shows
# that share.
#
# Environment (all optional), besides those of lib.sh:
#   BENCH_REQUESTS       requests per measurement (10)
#   BENCH_TINY_RECORDS   bytes sent as one-byte records in the tiny-record shapes (200000)
#   BENCH_SIZE           bytes per request (1040000; the agent refuses more than 1 MiB)
set -euo pipefail
requests=${BENCH_REQUESTS:-10}
tiny=${BENCH_TINY_RECORDS:-200000}
size=${BENCH_SIZE:-1040000}
source "$(dirname "$0")/lib.sh"

"$here/install-deps"
build_all
shapes_client="$tools/request_shapes"
clock_ticks=$(getconf CLK_TCK)

nginx_http_extra="client_header_buffer_size 2m; large_client_header_buffers 4 2m;"
say "starting the agent and nginx"
start_agent
start_nginx
say "agent: pid $agent_pid, port $agent_port; nginx: pid $nginx_pid, port $nginx_port"

declare -A server_pid=([agent]=$agent_pid [nginx]=$nginx_pid)
declare -A server_port=([agent]=$agent_port [nginx]=$nginx_port)
declare -A cpu_ms
cases=("plain 0" "fields 0" "plain $tiny" "fields $tiny")

# A first request of each shape, unmeasured, so that neither server pays for growing its buffers
# in the measurement.
for server in agent nginx; do
  for shape in plain fields; do
    "$shapes_client" --port "${server_port[$server]}" --cacert "$ca" --shape "$shape" \
      --size "$size" --requests 1 >/dev/null || die "$server does not answer a $shape request"
  done
done

for entry in "${cases[@]}"; do
  read -r shape records <<<"$entry"
  for server in agent nginx; do
    key="$server.$shape.$records"
    say "$shape, $records one-byte records, against $server"
    before=$(process_ticks "${server_pid[$server]}")
    "${pin_client[@]}" "$shapes_client" --port "${server_port[$server]}" --cacert "$ca" \
      --shape "$shape" --size "$size" --tiny-records "$records" --requests "$requests" \
      >"$work/$key.out" 2>"$work/$key.err" || die "the $key measurement failed: $work/$key.err"
    after=$(process_ticks "${server_pid[$server]}")
    cpu_ms[$key]=$(awk -v a="$before" -v b="$after" -v t="$clock_ticks" -v n="$requests" \
      'BEGIN {printf "%.1f", 1000 * (b - a) / t / n}')
  done
done

value() { grep -o "\b$2=[^ ]*" "$work/$1.out" | tail -1 | cut -d= -f2 | tr -d '"'; }
{
  machine_line
  echo "Pinning: $pinning. $requests requests of $size bytes per row, one kept-alive connection."
  echo
  echo "| shape | one-byte records | server | server CPU ms per request | more than plain, ms | p50 ms | max ms | status line |"
  echo "|---|---:|---|---:|---:|---:|---:|---|"
  for entry in "${cases[@]}"; do
    read -r shape records <<<"$entry"
    for server in agent nginx; do
      key="$server.$shape.$records"
      more=$(awk -v a="${cpu_ms[$key]}" -v b="${cpu_ms[$server.plain.0]}" 'BEGIN {printf "%+.1f", a - b}')
      status=$(grep -o 'status="[^"]*"' "$work/$key.out" | cut -d'"' -f2)
      echo "| $shape | $records | $server | ${cpu_ms[$key]} | $more | $(value "$key" p50_ms) | $(value "$key" max_ms) | $status |"
    done
  done
  echo
  echo "CPU time from /proc (1/$clock_ticks s ticks) over all $requests requests of a row."
} | tee "$work/results.md"
say "results and raw outputs: $work"
