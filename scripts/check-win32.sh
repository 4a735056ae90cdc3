#!/usr/bin/env bash
# Compiles the Windows-only host sources and the portable host code with the mingw-w64 cross
# compiler, and the version resource with windres, so that code is known to build.
# Usage: check-win32.sh <source root> <output dir> [<generated .rc file>]
set -euo pipefail
root="$1"
out="$2"
rc="${3:-}"
mkdir -p "$out"
cxx=x86_64-w64-mingw32-g++
flags=(-std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -municode -I"$root")
for source in "$root"/host/win32/*.cpp "$root"/host/host_utils.cpp; do
  "$cxx" "${flags[@]}" -c "$source" -o "$out/$(basename "$source" .cpp).o"
done
if [ -n "$rc" ] && command -v x86_64-w64-mingw32-windres >/dev/null; then
  x86_64-w64-mingw32-windres "$rc" -O coff -o "$out/zorvadesk_rc.o"
fi
echo "[check-win32] Windows sources compile"
