#!/usr/bin/env bash
# Installs what is needed, builds, starts the local dev server with demo data and runs the app
# against it. The dev server stops when the app exits.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVA_BUILD_DIR:-$root/build}"
port="${ZORVA_DEVSERVER_PORT:-8765}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

cd "$root"
/usr/bin/python3 -m devserver --port "$port" --seed demo &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  if /usr/bin/python3 -c "import urllib.request,sys; urllib.request.urlopen('http://127.0.0.1:$port/health', timeout=1)" 2>/dev/null; then break; fi
  sleep 0.1
done
"$build/zorvadesk" "$@"
