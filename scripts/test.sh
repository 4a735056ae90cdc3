#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
# The whole suite is built and run once, under AddressSanitizer and UndefinedBehaviorSanitizer
# (ZORVA_SANITIZE, docs/build.md): a plain build beside it would compile every library a second time
# and not fit two cores. `scripts/build.sh` (and so the run command) makes the plain build.
# No test needs the benchmarks or the galleries.
asan="${ZORVA_ASAN_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$asan" -G Ninja -DZORVA_BUILD_BENCHMARKS=OFF -DZORVA_SANITIZE=ON -DZORVA_TESTS_LEFT_OUT= >/dev/null
cmake --build "$asan" --parallel "${ZORVA_JOBS:-$(nproc)}"
(cd "$asan" && ctest --output-on-failure --parallel "${ZORVA_JOBS:-$(nproc)}")
# The dev server's room server: its own tests, then two official LiveKit SDK peers in one room.
(cd "$root" && /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .)
# The dev server's own files (the demo chat's media).
(cd "$root" && /usr/bin/python3 -m unittest discover -s devserver/tests -t .)
# The app's side of the outside-peer test is the sanitizer build's livekit_app_peer.
ZORVA_BUILD_DIR="$asan" ASAN_OPTIONS=detect_leaks=0 bash "$root/devserver/livekit/sdk_peer_test/run.sh"
# A short bounded run of each fuzz target; a crash fails the test command.
bash "$root/scripts/fuzz.sh"
