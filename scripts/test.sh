#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
bash "$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --parallel "${ZORVA_JOBS:-$(nproc)}" --timeout 600)
# A short bounded run of each fuzz target; a crash fails the test command.
bash "$root/scripts/fuzz.sh"
