#!/usr/bin/env bash
# `tools/dev run` as a newcomer meets it, in a network and home of its own, offscreen:
# - with 64001 taken by another program, it names the port the agent really took, once it answers;
# - a second run while the agent runs says so and where, and leaves the demo token and page alone;
# - the agent replaced by a new process of itself (what a restart from the tray does) is followed:
#   the page server stays, and the new agent is the one Ctrl+C ends, with the page server.
# Needs a private network (root, or user namespaces) and what `tools/dev run` needs; builds build/
# as that does.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:-}" != inside ]; then
  [ "$(id -u)" -eq 0 ] && exec unshare -n "$0" inside
  exec unshare -rn "$0" inside  # a user namespace for an ordinary user
fi
cd "$top"
ip link set lo up
scratch=$(mktemp -d)
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
lock=$XDG_RUNTIME_DIR/DorvikaOstrabel.lock
crt=agent/resources/dev/QORV.crt

fail() {
  echo "FAIL: $*" >&2
  for log in "$scratch"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
  exit 1
}
lock_holder() {
  local inode
  inode=$(stat -c %i "$lock" 2>/dev/null) || return 0
  awk -v inode="$inode" '$2 == "FLOCK" { n = split($6, id, ":"); if (id[n] == inode) print $5 }' /proc/locks
}
wait_for_line() {  # log, pattern, seconds
  for _ in $(seq $(($3 * 10))); do
    grep -qE "$2" "$1" && return 0
    sleep 0.1
  done
  fail "no line '$2' in $1"
}
cleanup() {
  [ -z "${first:-}" ] || kill -INT -- "-$first" 2>/dev/null || true
  [ -z "${blocker:-}" ] || kill "$blocker" 2>/dev/null || true
  pid=$(lock_holder)
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

python3 -m http.server --bind 127.0.0.1 64001 >/dev/null 2>&1 &
blocker=$!
# In a group of its own with SIGINT at its default, as a terminal's foreground job (a script's
# plain background job would start with SIGINT ignored, and bash cannot trap it then).
set -m
tools/dev run >"$scratch/first.log" 2>&1 &
first=$!
set +m
wait_for_line "$scratch/first.log" 'is serving https://|did not start' 900
grep -q 'DorvikaOstrabel is serving https://127.0.0.1:64002/ (Ctrl+C ends it)' "$scratch/first.log" ||
  fail "the first run does not name port 64002"
curl -sS -o /dev/null -X OPTIONS --cacert "$crt" https://127.0.0.1:64002/ || fail "nothing serves on 64002"
! grep -q '^grep:' "$scratch/first.log" || fail "a stray grep message"
page=$(sed -n 's/^Demo page: \(http[^ ]*\) .*/\1/p' "$scratch/first.log")
curl -sSf -o /dev/null "$page" || fail "the demo page $page does not answer"
agent=$(lock_holder)
token=$(stat -c %i build/demo-token)
echo "ok: the first run serves on 64002 (PID $agent), the page on $page"

if tools/dev run >"$scratch/second.log" 2>&1; then fail "a second run succeeded"; fi
grep -q "DorvikaOstrabel already runs (PID $agent, serving https://127.0.0.1:64002/)" \
  "$scratch/second.log" || fail "the second run does not say where the agent runs"
! grep -q 'Demo page' "$scratch/second.log" || fail "the second run serves a page"
[ "$(stat -c %i build/demo-token)" = "$token" ] || fail "the second run remade the demo token"
[ "$(lock_holder)" = "$agent" ] || fail "the second run disturbed the agent"
echo "ok: a second run names the running agent and leaves it, its token and page alone"

# A restart: the agent lets go of its lock, a new process of the program starts with the agent's
# environment, the old one ends.
mapfile -d '' environment <"/proc/$agent/environ"
kill "$agent"
while [ -n "$(lock_holder)" ]; do sleep 0.05; done
setsid env -i "${environment[@]}" build/prefix/bin/DorvikaOstrabel >"$scratch/restarted.log" 2>&1 &
wait_for_line "$scratch/first.log" 'restarted and is serving https://127.0.0.1:6400[23]/' 30
restarted=$(lock_holder)
curl -sSf -o /dev/null "$page" || fail "the page server ended with the first agent"
echo "ok: the run follows the new agent (PID $restarted) and keeps the page server"

kill -INT -- "-$first"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "Ctrl+C did not end the run"
first=""
sleep 0.5
kill -0 "$restarted" 2>/dev/null && fail "Ctrl+C left the restarted agent running"
curl -s -o /dev/null --max-time 2 "$page" && fail "Ctrl+C left the page server running"
echo "ok: Ctrl+C ends the restarted agent and the page server"
