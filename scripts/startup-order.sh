#!/bin/bash
# Writes app/startup_order.txt: the functions of app.so that the signed-in home runs, then those a
# first visit of every activity-bar section adds, as the linker's symbol order. The linker places
# them together at the start of the code, so the pages the home maps hold code it runs (the kernel
# maps 64 KiB around every first touch; spread over the library, 1.3 MiB of such functions kept
# 6 MiB of it resident).
#
#   scripts/startup-order.sh [build dir]      (default build; needs valgrind, xdotool and Xvfb)
#
# ZORVA_ORDER_DISPLAY=:N gives the Xvfb's display number (on a shared machine, one's own).
#
# The program runs under callgrind against a dev server with the demo home, in a network namespace
# of its own (so a dev server already on the port is no matter), on an Xvfb of its own. A list that
# has gone stale costs only memory: names the code no longer has are passed over by the linker.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for tool in valgrind callgrind_control xdotool Xvfb unshare; do
  command -v "$tool" >/dev/null || { echo "startup-order: $tool is needed (apt install valgrind xdotool xvfb)" >&2; exit 1; }
done
if [ "${ZORVA_ORDER_INSIDE:-}" != 1 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ZORVA_ORDER_INSIDE=1 ZORVA_ORDER_WORK="$work" unshare --net --map-root-user "$0" "$build"
  exit $?
fi
work=$ZORVA_ORDER_WORK
ip link set lo up
port=$(sed -n 's/.*kApiBaseUrl.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$build/generated/zorva/build_config.h" | head -1)
port=${port:-8765}
display=${ZORVA_ORDER_DISPLAY:-:$((90 + RANDOM % 100))}
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
(cd "$root" && exec /usr/bin/python3 -m devserver --port "$port" --seed demo-home) >"$work/server.log" 2>&1 &
server=$!
stop() { kill "$server" "$xvfb" 2>/dev/null || true; }
trap stop EXIT
origin=http://127.0.0.1:$port
for _ in $(seq 1 100); do curl -sf "$origin/health" >/dev/null && break; sleep 0.2; done
field() { python3 -c "import json,sys; print(json.load(sys.stdin)['$1'])"; }
user=$(curl -sf "$origin/__test__/demo" | field userId)
tokens=$(curl -sf -X POST -H 'Content-Type: application/json' -d "{\"userId\":\"$user\"}" "$origin/__test__/tokens")

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="zorva.host.debug=true;zorva.router.debug=true"
mkdir -p "$HOME"
"$build/seed_secure_store" "access_token=$(echo "$tokens" | field accessToken)" \
  "refresh_token=$(echo "$tokens" | field refreshToken)" "user_id=$user" onboarding_seen=true app_language=en \
  app_theme=light >/dev/null 2>&1
valgrind --tool=callgrind --callgrind-out-file="$work/calls" --dump-instr=no --compress-strings=no \
  --compress-pos=no --demangle=no "$build/zorvadesk" >"$work/app.log" 2>&1 &
app=$!
arrived() { [ "$(grep -c "location: $1\$" "$work/app.log")" -gt "$2" ]; }
wait_for() {
  for _ in $(seq 1 240); do arrived "$1" "$2" && return 0; sleep 0.5; done
  echo "startup-order: the program did not reach $1" >&2
  exit 1
}
wait_for /dashboard/messenger 0
sleep 8
callgrind_control --dump=home "$app" >/dev/null 2>&1
window=$(xdotool search --onlyvisible --pid "$app" | head -1)
# The activity bar's cells, as home_footprint_bench clicks them.
routes=(/dashboard/messenger /dashboard/call-history /dashboard/assistant /dashboard/calendar
  /dashboard/billing/wallet /dashboard/notes /mail /dashboard/contacts /dashboard/profile
  /dashboard/settings/ai-toggles /dashboard/settings)
for section in 1 2 3 4 5 6 7 8 9 10 0; do
  seen=$(grep -c "location: ${routes[$section]}\$" "$work/app.log" || true)
  xdotool mousemove --window "$window" 32 $((88 + section * 64)) click 1
  wait_for "${routes[$section]}" "$seen"
  sleep 3
done
sleep 4
kill -TERM "$app"
wait "$app" || true

python3 - "$work/calls.1" "$work/calls" "$build/data/app.so" "$root/app/startup_order.txt" <<'EOF'
import subprocess, sys
home, later, library, out = sys.argv[1:]
defined = set()
for line in subprocess.run(['nm', '--defined-only', library], capture_output=True, text=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in 'tTwW':
        defined.add(parts[2])
def functions(path):
    names, current = [], None
    for line in open(path, errors='replace'):
        if line.startswith('ob='):
            current = line[3:].strip()
        elif line.startswith('fn=') and current and current.endswith('/app.so'):
            name = line[3:].strip().split("'")[0]
            if name in defined:
                names.append(name)
    return names
# Sorted within each part: callgrind lists functions in no stable order, and a list written again
# should differ only where the code did.
first = sorted(set(functions(home)))
order = first + sorted(set(functions(later)) - set(first))
open(out, 'w').write('\n'.join(order) + '\n')
print(f'startup-order: {len(order)} functions in {out}')
EOF
