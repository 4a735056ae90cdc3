#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
# No test needs the benchmarks or the galleries: `scripts/build.sh` alone builds them too.
bash "$root/scripts/build.sh" -DZORVA_BUILD_BENCHMARKS=OFF
(cd "$build" && ctest --output-on-failure --parallel "${ZORVA_JOBS:-$(nproc)}" --timeout 600)
# The dev server's room server: its own tests, then two official LiveKit SDK peers in one room.
(cd "$root" && /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .)
# The dev server's own files (the demo chat's media).
(cd "$root" && /usr/bin/python3 -m unittest discover -s devserver/tests -t .)
bash "$root/devserver/livekit/sdk_peer_test/run.sh"
# A short bounded run of each fuzz target; a crash fails the test command.
bash "$root/scripts/fuzz.sh"
