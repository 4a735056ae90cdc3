#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
# No test needs the benchmarks or the galleries: `scripts/build.sh` alone builds them too. The tests
# of app/core are neither built nor run here: the sanitizer build below runs them.
bash "$root/scripts/build.sh" -DZORVA_BUILD_BENCHMARKS=OFF -DZORVA_TESTS_LEFT_OUT=core
(cd "$build" && ctest --output-on-failure --parallel "${ZORVA_JOBS:-$(nproc)}" --timeout 600)
# The tests of app/core, built and run under AddressSanitizer and UndefinedBehaviorSanitizer
# (ZORVA_SANITIZE, docs/build.md): only what they need is built.
asan="${ZORVA_ASAN_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$asan" -G Ninja -DZORVA_BUILD_BENCHMARKS=OFF -DZORVA_SANITIZE=ON >/dev/null
cmake --build "$asan" --parallel "${ZORVA_JOBS:-$(nproc)}" --target tests_core
(cd "$asan" && ctest -L '^core$' --output-on-failure --parallel "${ZORVA_JOBS:-$(nproc)}")
# The dev server's room server: its own tests, then two official LiveKit SDK peers in one room.
(cd "$root" && /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .)
# The dev server's own files (the demo chat's media).
(cd "$root" && /usr/bin/python3 -m unittest discover -s devserver/tests -t .)
bash "$root/devserver/livekit/sdk_peer_test/run.sh"
# A short bounded run of each fuzz target; a crash fails the test command.
bash "$root/scripts/fuzz.sh"
