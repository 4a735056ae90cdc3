#!/usr/bin/env bash
# Installs what is needed, builds, starts the local dev server with demo data and runs the app
# against it. The dev server stops when the app exits. Arguments go to the app (for example a
# "zorvaid://..." link).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# The app talks to the base URL compiled into it; when that is a local address, the dev server
# is started there.
base_url="$(sed -n 's/^ZORVA_API_BASE_URL:STRING=//p' "$build/CMakeCache.txt")"
port="$(printf '%s\n' "$base_url" | sed -n 's#^http://\(127\.0\.0\.1\|localhost\):\([0-9][0-9]*\)/*$#\2#p')"
server=""
if [ -n "$port" ]; then
  cd "$root"
  /usr/bin/python3 -m devserver --port "$port" --seed demo-home &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  up=""
  for _ in $(seq 1 100); do
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    if /usr/bin/python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/health', timeout=1)" 2>/dev/null; then
      up=yes
      break
    fi
    sleep 0.1
  done
  if [ -z "$up" ]; then
    echo "run.sh: the dev server did not start on port $port (is another program using it?)" >&2
    exit 1
  fi
  # Conversations of every kind for the demo user, so a chat can be opened right away.
  /usr/bin/python3 - "$port" <<'PY' || echo "run.sh: could not seed demo conversations" >&2
import json, sys, urllib.request
base = "http://127.0.0.1:" + sys.argv[1]
demo = json.load(urllib.request.urlopen(base + "/__test__/demo", timeout=5))
request = urllib.request.Request(base + "/__test__/chat-room/seed", data=json.dumps({"userId": demo["userId"], "pages": 2}).encode(),
                                 headers={"Content-Type": "application/json"}, method="POST")
urllib.request.urlopen(request, timeout=5)
PY
  echo "run.sh: dev server on http://127.0.0.1:$port, demo user demo@zorva.local / demo-password"
else
  echo "run.sh: the app is built for $base_url; no local dev server started"
fi

status=0
"$build/zorvadesk" "$@" || status=$?
exit "$status"
