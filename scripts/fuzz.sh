#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer, AddressSanitizer and UBSan) in their own
# build folder and gives each a short bounded run over its seed corpus. Any crash, sanitizer
# finding or broken property fails the script; the input that did it is kept in the build folder.
#   ZORVA_FUZZ_SECONDS  seconds per target (15)
#   ZORVA_FUZZ_RUNS     most inputs per target (500000)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVA_FUZZ_BUILD_DIR:-${ZORVA_BUILD_DIR:-$root/build}-fuzz}"
seconds="${ZORVA_FUZZ_SECONDS:-15}"
runs="${ZORVA_FUZZ_RUNS:-500000}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j "${ZORVA_JOBS:-$(nproc)}" >/dev/null

mkdir -p "$build/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for target in socket_io_packet messenger_events instant_parse mesh_formats call_data_message; do
  # New inputs go to a scratch folder; the checked-in seeds stay as they are.
  scratch="$build/corpus/$target"
  mkdir -p "$scratch"
  echo "[fuzz] $target: ${seconds}s, at most $runs inputs"
  "$build/fuzz_$target" -max_total_time="$seconds" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$scratch" "$root/fuzz/corpus/$target" \
    2>"$build/$target.log" || { tail -n 60 "$build/$target.log"; echo "[fuzz] $target FAILED"; exit 1; }
  grep -E "stat::number_of_executed_units" "$build/$target.log" | sed "s/^/[fuzz] $target /" || true
done
echo "[fuzz] all targets passed"
