#!/usr/bin/env bash
# What the activity log costs: keep-alive GetVersion on a loaded card module with the log viewer
# hidden and shown, at LogLineLimit 100 and 10000, next to nginx (one worker, same body) in the
# same run. The agent runs on a real X desktop (Xvfb, openbox, trayer); the limit is typed into
# its options dialog and the viewer opened from its tray menu with xdotool, as a user would.
#
#   bench/run-logging.sh
#
# Environment (all optional), besides those of lib.sh:
#   BENCH_SECONDS      seconds per measurement (5)
#   BENCH_CONNECTIONS  kept-alive connections (10)
set -euo pipefail
seconds=${BENCH_SECONDS:-5}
connections=${BENCH_CONNECTIONS:-10}
source "$(dirname "$0")/lib.sh"

for tool in cmake ninja nginx Xvfb openbox trayer xdotool xwininfo taskset; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done

build_with_card_module
program_folder "$work/program"

# The desktop.
display=:$((100 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
desktop_pids=($!)
export DISPLAY=$display
sleep 1
openbox --sm-disable >/dev/null 2>&1 &
desktop_pids+=($!)
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
  --transparent false >/dev/null 2>&1 &
desktop_pids+=($!)
stop_all() {
  stop_servers
  kill "${desktop_pids[@]}" 2>/dev/null || true
}
trap stop_all EXIT
sleep 1

agent_home="$work/agent"
mkdir -p "$agent_home/tmp"
chmod 700 "$agent_home"
(cd "$agent_home" && exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$agent_home" \
  TMPDIR="$agent_home/tmp" HOME="$agent_home" DBUS_SESSION_BUS_ADDRESS= "${pin_server[@]}" \
  "$agent_bin") >"$agent_home/output.log" 2>&1 &
agent_pid=$!
agent_port=$(listening_port "$agent_pid" 60) || die "the agent did not start"

icon=""
for _ in $(seq 50); do
  icon=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {p = 1; next}
    p && /\("DorvikaOstrabel" "DorvikaOstrabel"\)/ {print $1; exit}' || true)
  [ -n "$icon" ] && break
  sleep 0.1
done
[ -n "$icon" ] || die "the agent's icon did not dock"

window() {  # the visible window titled exactly $1, waiting up to 5 s
  local id
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
set_line_limit() {
  xdotool mousemove --window "$icon" 10 10 sleep 0.1 click --repeat 2 --delay 80 1
  local options
  options=$(window "自訂選項") || die "no options dialog"
  xdotool windowactivate --sync "$options" key --clearmodifiers ctrl+a type "$1"
  xdotool key Return
  sleep 0.5
}
show_viewer() {
  xdotool mousemove --window "$icon" 10 10 sleep 0.1 click 3 sleep 0.5 key --delay 120 Down Down Return
  window "作業記錄檢視" >/dev/null || die "the viewer did not show"
  sleep 0.5
}
hide_viewer() {
  local viewer
  viewer=$(window "作業記錄檢視") || return 0
  xdotool windowactivate --sync "$viewer" key Escape
  sleep 0.5
}

"$load" --port "$agent_port" --connections 1 --max-answers 1 --cacert "$ca" --method GET \
  --path "/?InitDLL=DorVIKA" --dump "$work/init.txt" >/dev/null || die "InitDLL failed"
token=$(grep -ao '||0||[0-9-]*||$' "$work/init.txt" | cut -d'|' -f5)
[ -n "$token" ] || die "InitDLL gave no token"
path="/?ExecMethod=GetVersion&DLLToken=$token"
nginx_body="||0||1.2.0.0||"

declare -A rps errors cpu
# run KEY PORT SERVER_PID [options...]: req/s, errors and the server's CPU µs per answer, which
# moves less than req/s when the machine is shared.
run() {
  local key=$1 port=$2 pid=$3 before after answers
  shift 3
  say "$key"
  before=$(process_ticks "$pid")
  "${pin_client[@]}" "$load" --port "$port" --cacert "$ca" --method GET --path "$path" \
    --connections "$connections" --seconds "$seconds" "$@" >"$work/$key.out" 2>&1 || true
  after=$(process_ticks "$pid")
  rps[$key]=$(grep -o '\brps=[^ ]*' "$work/$key.out" | tail -1 | cut -d= -f2)
  errors[$key]=$(grep -o '\berrors=[^ ]*' "$work/$key.out" | tail -1 | cut -d= -f2)
  answers=$(grep -o '\banswers=[^ ]*' "$work/$key.out" | tail -1 | cut -d= -f2)
  cpu[$key]=$(awk -v t=$((after - before)) -v n="${answers:-0}" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {if (n > 0) printf "%.1f", 1e6 * t / hz / n}')
}

run "hidden, 100 lines" "$agent_port" "$agent_pid"
show_viewer
run "shown, 100 lines" "$agent_port" "$agent_pid"
set_line_limit 10000
run "shown, 10000 lines" "$agent_port" "$agent_pid"
hide_viewer
run "hidden, 10000 lines" "$agent_port" "$agent_pid"
start_nginx
run "nginx, one worker" "$nginx_port" "$nginx_pid" --ignore-header Date
stop_nginx

echo
machine_line
echo "Keep-alive GetVersion, $connections connections, ${seconds} s each; $pinning"
echo
echo "| agent log viewer, LogLineLimit | req/s | of nginx (1 worker) | server CPU µs per answer | errors |"
echo "|---|---:|---:|---:|---:|"
reference=${rps["nginx, one worker"]:-0}
for key in "hidden, 100 lines" "shown, 100 lines" "shown, 10000 lines" "hidden, 10000 lines" \
  "nginx, one worker"; do
  ratio=$(awk -v a="${rps[$key]:-0}" -v b="$reference" 'BEGIN {printf (b > 0 ? "%.2f" : "-"), a / b}')
  echo "| $key | ${rps[$key]:-?} | $ratio | ${cpu[$key]:-?} | ${errors[$key]:-?} |"
done
