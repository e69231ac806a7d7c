#!/usr/bin/env bash
# A page in headless Chromium calling GetVersion in a loop, against the agent and against nginx
# serving the same answer: calls per second and p50/p99 as the page sees them. Every call is a new
# connection on both sides (the agent's HTTP/1.0 answers end it; nginx runs with
# keepalive_timeout 0), so after the first one the browser resumes its TLS session.
#
#   unshare -n sh -c 'ip link set lo up && bench/run-browser.sh'
#
# Chromium trusts the development certificate by its key's hash only (a fresh profile).
# Environment (all optional), besides those of lib.sh:
#   BENCH_SECONDS  seconds per server (5), shared out over the rounds
#   BENCH_ROUNDS   turns of each server, taken alternately (3)
set -euo pipefail
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-3}
source "$(dirname "$0")/lib.sh"
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || die "chromium is missing (bench/install-deps installs it)"

build_with_card_module
program_folder "$work/program"
start_agent
"$load" --port "$agent_port" --connections 1 --max-answers 1 --cacert "$ca" --method GET \
  --path "/?InitDLL=DorVIKA" --dump "$work/init.txt" >/dev/null || die "InitDLL failed"
token=$(grep -ao '||0||[0-9-]*||$' "$work/init.txt" | cut -d'|' -f5)
[ -n "$token" ] || die "InitDLL gave no token: $work/init.txt"
nginx_body="||0||1.2.0.0||"
nginx_http_extra="keepalive_timeout 0;" start_nginx

spki=$(openssl x509 -in "$cert_pem" -noout -pubkey | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)
profile="$work/chromium"
mkdir -p "$profile/home"
path="?ExecMethod=GetVersion&DLLToken=$token"
# The addresses go into the page's fragment as values: their own ?, & and = escaped.
escape() { printf %s "$1" | sed 's/%/%25/g; s/&/%26/g; s/=/%3D/g; s/?/%3F/g'; }
page="file://$here/browser_calls.html#seconds=$seconds&rounds=$rounds"
page+="&agent=$(escape "https://127.0.0.1:$agent_port/$path")"
page+="&nginx=$(escape "https://127.0.0.1:$nginx_port/$path")"
say "chromium: agent and nginx in turns, $rounds rounds, $seconds s each in all"
agent_before=$(process_cpu_ns "$agent_pid")
nginx_before=$(process_cpu_ns "$nginx_pid")
HOME="$profile/home" "${pin_client[@]}" timeout $((seconds * 2 + 90)) "$browser" --headless --no-sandbox \
  --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile/data" \
  --ignore-certificate-errors-spki-list="$spki" --enable-logging=stderr --v=0 "$page" \
  2>"$work/chromium.log" >/dev/null &
browser_pid=$!
for _ in $(seq $((seconds * 20 + 600))); do
  grep -q "BROWSER done" "$work/chromium.log" && break
  kill -0 "$browser_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$browser_pid" 2>/dev/null || true
wait "$browser_pid" 2>/dev/null || true
agent_ns=$(($(process_cpu_ns "$agent_pid") - agent_before))
nginx_ns=$(($(process_cpu_ns "$nginx_pid") - nginx_before))
grep -q "BROWSER done" "$work/chromium.log" || die "the page did not finish: $work/chromium.log"

row() {  # SERVER TICKS
  local line
  line=$(grep -o "BROWSER server=$1 [^\"]*" "$work/chromium.log" | head -1)
  awk -v line="$line" -v ns="$2" 'BEGIN {
    n = split(line, f, " "); for (i = 2; i <= n; i++) { split(f[i], kv, "="); v[kv[1]] = kv[2] }
    printf "| %s | %s | %s | %s | %s | %.0f | %s |\n", v["server"], v["calls"], v["rps"],
      v["p50_ms"], v["p99_ms"], (v["calls"] > 0 ? ns / 1000 / v["calls"] : 0), v["errors"] }'
}
{
  machine_line
  echo "$($browser --version 2>/dev/null). Pinning: $pinning; Chromium with the load tool. $rounds rounds of turns."
  echo
  echo "| server | calls | calls/s | p50 ms | p99 ms | server CPU µs per call | errors |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  row agent "$agent_ns"
  row nginx "$nginx_ns"
} | tee "$work/results-browser.md"
say "results and raw outputs: $work"
