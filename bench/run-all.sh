#!/usr/bin/env bash
# The agent next to nginx on the same work, in one run: ExecMethod=GetVersion on a loaded card
# module kept alive (keepalive_load and wrk; 1, 10 and 50 connections; nginx with one worker and
# with one per CPU), a full handshake per request against the RSA-2048 sign rate, a new connection
# per request resuming the previous session (TLS 1.3 and 1.2, as a browser calls: p50/p99 from the
# connect to the answer's last byte), the agent's
# resident memory over 100000 requests and 1000 module cycles; then the module cycles by size
# (bench/run-initdll.sh with 100 KiB, 1 MiB and 10 MiB).
#
#   bench/run-all.sh
#
# Environment (all optional), besides those of lib.sh:
#   BENCH_SECONDS  seconds per measurement (5)
#   BENCH_ROUNDS   rounds of agent/nginx turns per load (3)
set -euo pipefail
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-3}
source "$(dirname "$0")/lib.sh"
cycle="$tools/initdll_cycle"

for tool in cmake ninja openssl ss taskset wrk nginx; do
  command -v "$tool" >/dev/null || die "$tool is missing (bench/install-deps installs it)"
done

build_with_card_module
program_folder "$work/program"

kv() { grep -o "\b$2=[^ ]*" "$1" | tail -1 | cut -d= -f2; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$agent_pid/status"; }

start_agent
say "agent: pid $agent_pid, port $agent_port"
"$load" --port "$agent_port" --connections 1 --max-answers 1 --cacert "$ca" --method GET \
  --path "/?InitDLL=DorVIKA" --dump "$work/init.txt" >/dev/null || die "InitDLL failed"
token=$(grep -ao '||0||[0-9-]*||$' "$work/init.txt" | cut -d'|' -f5)
[ -n "$token" ] || die "InitDLL gave no token: $work/init.txt"
path="/?ExecMethod=GetVersion&DLLToken=$token"
"$load" --port "$agent_port" --connections 1 --max-answers 1 --cacert "$ca" --method GET \
  --path "$path" --dump "$work/agent-answer.txt" >/dev/null || die "GetVersion failed"
body=$(grep -ao '||.*||$' "$work/agent-answer.txt")
[ "$body" = "||0||1.2.0.0||" ] || die "GetVersion answered $body"
nginx_body=$body
printf 'wrk.path = "%s"\n' "$path" >"$work/getversion.lua"

declare -A result
# measure KEY SERVER_PID COMMAND...: the command's output in KEY.out, the server's CPU (ns) in
# result[].
measure() {
  local key=$1 pid=$2 before after
  shift 2
  before=$(process_cpu_ns "$pid")
  "$@" >"$work/$key.out" 2>"$work/$key.err" || true
  after=$(process_cpu_ns "$pid")
  result[$key.ns]=$((after - before))
}
take_load() {
  result[$1.rps]=$(kv "$work/$1.out" rps)
  result[$1.answers]=$(kv "$work/$1.out" answers)
  result[$1.p50]=$(kv "$work/$1.out" p50_ms)
  result[$1.p99]=$(kv "$work/$1.out" p99_ms)
  result[$1.resumed]=$(awk -v r="$(kv "$work/$1.out" resumed)" -v o="$(kv "$work/$1.out" opened)" \
    'BEGIN {if (o > 0) printf "%.0f%%", 100 * r / o}')
  result[$1.errors]=$(($(kv "$work/$1.out" errors) + $(kv "$work/$1.out" mismatches)))
}
take_wrk() {
  result[$1.rps]=$(awk '/^Requests\/sec:/ {printf "%.1f", $2}' "$work/$1.out")
  result[$1.answers]=$(awk '/requests in/ {print $1}' "$work/$1.out")
  result[$1.p50]=$(awk '$1 == "50%" {print $2}' "$work/$1.out")
  result[$1.p99]=$(awk '$1 == "99%" {print $2}' "$work/$1.out")
  result[$1.errors]=$(awk '/Socket errors:/ {gsub(",", ""); e = $4 + $6 + $8 + $10}
    /Non-2xx/ {e += $NF} END {print e + 0}' "$work/$1.out")
}

loads=(ka1 ka10 ka50 wrk1 wrk10 wrk50 full full12 res13_1 res13_10 res12_1 res12_10)
# run_load LOAD SERVER PID PORT KEY: one load against one server, its results under KEY.
run_load() {
  local test=$1 server=$2 pid=$3 port=$4 key=$5 ignore=() args=()
  [ "$server" = agent ] || ignore=(--ignore-header Date)
  case $test in
    wrk*)
      measure "$key" "$pid" "${pin_client[@]}" wrk -t1 -c"${test#wrk}" -d"${seconds}s" --latency \
        -s "$work/getversion.lua" "https://127.0.0.1:$port"
      take_wrk "$key"
      return 0
      ;;
    ka*) args=(--connections "${test#ka}") ;;
    full) args=(--connections 10 --mode reconnect) ;;
    full12) args=(--connections 10 --mode reconnect --tls 1.2) ;;
    # The browser's path: a new connection per call (HTTP/1.0 answers end it), resuming the
    # session of the one before; one call at a time like a page's loop, and ten pages at once.
    res13_*) args=(--connections "${test#res13_}" --mode reconnect --resume yes --tls 1.3) ;;
    res12_*) args=(--connections "${test#res12_}" --mode reconnect --resume yes --tls 1.2) ;;
  esac
  measure "$key" "$pid" "${pin_client[@]}" "$load" --port "$port" --cacert "$ca" --method GET \
    --path "$path" --seconds "$seconds" "${args[@]}" "${ignore[@]}"
  take_load "$key"
}

# median FORMAT VALUES...: the middle value (the mean of the middle two for an even count).
median() {
  local format=$1
  shift
  printf '%s\n' "$@" | grep -v '^$' | sort -g | awk -v f="$format" '{v[NR] = $1}
    END {if (NR) printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
per_answer_us() { awk -v t="${result[$1.ns]:-0}" -v n="${result[$1.answers]:-0}" \
  'BEGIN {if (n > 0) printf "%.1f", t / 1000 / n}'; }

# The agent and one-worker nginx take turns on every load, round after round, the order swapped
# each round: a drift of the machine's speed over the minutes of a run then touches both alike.
# Each figure below is the median of the rounds.
start_nginx
for round in $(seq "$rounds"); do
  order=(agent nginx)
  [ $((round % 2)) -eq 1 ] || order=(nginx agent)
  for test in "${loads[@]}"; do
    for server in "${order[@]}"; do
      say "round $round of $rounds: $test, $server"
      if [ "$server" = agent ]; then
        run_load "$test" agent "$agent_pid" "$agent_port" "$test.agent.r$round"
      else
        run_load "$test" nginx "$nginx_pid" "$nginx_port" "$test.nginx.r$round"
      fi
    done
  done
done
stop_nginx
for test in "${loads[@]}"; do
  for server in agent nginx; do
    key=$test.$server
    rps=() cpu=() p50=() p99=() answers=0 errors=0
    for round in $(seq "$rounds"); do
      rps+=("${result[$key.r$round.rps]:-}")
      cpu+=("$(per_answer_us "$key.r$round")")
      p50+=("${result[$key.r$round.p50]:-}")
      p99+=("${result[$key.r$round.p99]:-}")
      answers=$((answers + ${result[$key.r$round.answers]:-0}))
      errors=$((errors + ${result[$key.r$round.errors]:-0}))
    done
    result[$key.rps]=$(median %.1f "${rps[@]}")
    result[$key.cpu]=$(median %.1f "${cpu[@]}")
    result[$key.p50]=$(median %.3f "${p50[@]}")
    result[$key.p99]=$(median %.3f "${p99[@]}")
    result[$key.answers]=$answers
    result[$key.errors]=$errors
    result[$key.resumed]=${result[$key.r$rounds.resumed]:-}
  done
done

# One worker per CPU, not pinned (pinned to the server CPU they would share one core): one round,
# for the second ratio.
saved_pin=("${pin_server[@]}")
pin_server=()
nginx_workers=auto start_nginx
pin_server=("${saved_pin[@]}")
for test in "${loads[@]}"; do
  say "nginx with one worker per CPU: $test"
  run_load "$test" nginx-auto "$nginx_pid" "$nginx_port" "$test.nginx-auto"
  result[$test.nginx-auto.cpu]=$(per_answer_us "$test.nginx-auto")
done
stop_nginx

say "openssl speed rsa2048"
"${pin_server[@]}" openssl speed -seconds 3 rsa2048 >"$work/rsa.out" 2>/dev/null
sign_rate=$(awk '/^rsa 2048 bits/ {print $(NF-1)}' "$work/rsa.out")

say "agent memory: 100000 requests, then 1000 module cycles"
rss_rows=("idle, module loaded|$(rss_kib)")
for n in 1 2 3 4 5; do
  "${pin_client[@]}" "$load" --port "$agent_port" --cacert "$ca" --method GET --path "$path" \
    --connections 10 --seconds 600 --max-answers 20000 >"$work/mem-req$n.out" 2>&1 ||
    die "requests failed: $work/mem-req$n.out"
  rss_rows+=("after $((n * 20000)) requests|$(rss_kib)")
done
for n in 1 2 3 4 5; do
  "${pin_client[@]}" "$cycle" --port "$agent_port" --cacert "$ca" --seconds 600 \
    --max-cycles 200 >"$work/mem-cycle$n.out" 2>&1 || die "cycles failed: $work/mem-cycle$n.out"
  rss_rows+=("after $((n * 200)) InitDLL/finalize cycles|$(rss_kib)")
done
stop_agent

ratio() { awk -v a="${result[$1.rps]}" -v b="${result[$2.rps]:-}" \
  'BEGIN {if (b > 0) printf "%.2f", a / b}'; }
{
  machine_line
  echo "Pinning: $pinning (nginx-auto: not pinned). ${seconds} s per measurement;" \
    "agent and nginx (1 worker) take turns on each load, $rounds rounds, medians of the rounds" \
    "(nginx-auto: one round). Compare rows of one run only."
  echo
  echo "| load | server | req/s | agent/nginx (1 worker) | agent/nginx (auto) | p50 ms | p99 ms | server CPU µs per answer | CPU agent/nginx | resumed | of RSA sign/s | errors |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for test in "${loads[@]}"; do
    case $test in
      ka*) name="keep-alive GetVersion, keepalive_load, ${test#ka} conn" ;;
      wrk*) name="GetVersion, wrk -t1 -c${test#wrk}" ;;
      full) name="full handshake per request, keepalive_load, 10 conn" ;;
      full12) name="full TLS 1.2 handshake per request, keepalive_load, 10 conn" ;;
      res13_*) name="resumed TLS 1.3 per request, keepalive_load, ${test#res13_} conn" ;;
      res12_*) name="resumed TLS 1.2 per request, keepalive_load, ${test#res12_} conn" ;;
    esac
    for server in agent nginx nginx-auto; do
      key=$test.$server
      [ -n "${result[$key.rps]:-}" ] || continue
      share=""
      [[ $test == full* || $test == res* ]] && share=$(awk -v r="${result[$key.rps]}" -v s="$sign_rate" \
        'BEGIN {printf "%.0f%%", 100 * r / s}')
      r1="" r2="" cpu_ratio=""
      if [ "$server" = agent ]; then
        r1=$(ratio "$key" "$test.nginx")
        r2=$(ratio "$key" "$test.nginx-auto")
        # Below 1.00 the agent spends less CPU per answer than one-worker nginx.
        cpu_ratio=$(awk -v a="${result[$key.cpu]}" -v b="${result[$test.nginx.cpu]}" \
          'BEGIN {if (b > 0) printf "%.2f", a / b}')
      fi
      echo "| $name | $server | ${result[$key.rps]} | $r1 | $r2 | ${result[$key.p50]:-} | ${result[$key.p99]} | ${result[$key.cpu]} | $cpu_ratio | ${result[$key.resumed]:-} | $share | ${result[$key.errors]} |"
    done
  done
  echo "| openssl speed rsa2048, server CPU | - | $sign_rate sign/s | | | | | | | | 100% | |"
  echo
  echo "| agent resident memory | KiB |"
  echo "|---|---:|"
  for row in "${rss_rows[@]}"; do
    echo "| ${row%|*} | ${row#*|} |"
  done
} | tee "$work/results-all.md"

say "module cycles by size"
BENCH_WORK="$work/initdll" BENCH_SIZES="100k 1 10" BENCH_SECONDS="$seconds" "$here/run-initdll.sh"
say "results and raw outputs: $work"
