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
jobs="${ZORVA_JOBS:-$(nproc)}"
cmake --build "$asan" --parallel "$jobs"
# The tests wait on servers, timers and child processes much of the time: two run per core, and
# the dev server's own tests and the fuzz run (no part of the C++ build) take the CPU they leave.
# The tests that measure sound in real time (label "alone") run after all of that, one at a time.
side_log="$asan/side-steps.log"
(
  set -e
  cd "$root"
  # The dev server's room server, then the dev server's own files (the demo chat's media).
  /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .
  /usr/bin/python3 -m unittest discover -s devserver/tests -t .
  # A short bounded run of each fuzz target; a crash fails the test command.
  bash "$root/scripts/fuzz.sh"
) >"$side_log" 2>&1 &
side=$!
# A long run's log is often read only from its end: repeat there, for each failed test, the lines
# that say which case failed and where.
failure_summary() {
  local log="$asan/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  echo "test.sh: what failed, from $log:" >&2
  grep -E '^[0-9]+/[0-9]+ Test: |^FAIL!|^   Actual|^   Expected|^   Loc: |^XPASS|^QFATAL|ERROR: AddressSanitizer|runtime error:|^Test time|^Test Failed' "$log" \
    | awk '/^[0-9]+\/[0-9]+ Test: /{name=$0; fail=0; next} /^Test time/{next}
           /^   (Actual|Expected)/{if (!fail) next}
           /^   Loc: /{if (!fail) next; fail=0} /^FAIL!/{fail=1}
           {if (name != "") {print name; name=""} print}' \
    | head -n 60 >&2 || true
}
tests=0
(cd "$asan" && ctest --output-on-failure --parallel "$((2 * jobs))" -LE '^alone$') || tests=$?
side_status=0
wait "$side" || side_status=$?
cat "$side_log"
if [ "$tests" -ne 0 ] || [ "$side_status" -ne 0 ]; then
  failure_summary
  echo "test.sh: failed (tests: $tests, dev server tests and fuzz run: $side_status)" >&2
  exit 1
fi
(cd "$asan" && ctest --output-on-failure -L '^alone$') || {
  failure_summary
  exit 1
}
# Two official LiveKit SDK peers in one room, then the app's side of the outside-peer test: the
# sanitizer build's livekit_app_peer.
ZORVA_BUILD_DIR="$asan" ASAN_OPTIONS=detect_leaks=0 bash "$root/devserver/livekit/sdk_peer_test/run.sh"
