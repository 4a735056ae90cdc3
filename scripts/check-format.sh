#!/usr/bin/env bash
# Checks that the C++ lines changed on this branch follow .clang-format, and prints the diff to
# apply when they do not. The base is the merge base with "main" on another branch, HEAD's first
# parent on main itself (the changes the last commit brought); with neither (a single commit, or
# not a git checkout) there is nothing to compare and the check passes.
# To fix: git clang-format <base>   (for a branch: git clang-format main)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v git-clang-format >/dev/null 2>&1; then
  echo "[format] git-clang-format not installed: check skipped"
  exit 0
fi
if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "[format] not a git checkout: check skipped"
  exit 0
fi

base=""
head="$(git rev-parse HEAD)"
if main="$(git rev-parse --verify -q main 2>/dev/null)" && [ "$main" != "$head" ]; then
  base="$(git merge-base HEAD main)"
elif git rev-parse --verify -q 'HEAD^1' >/dev/null 2>&1; then
  base="$(git rev-parse 'HEAD^1')"
fi
if [ -z "$base" ]; then
  echo "[format] no base commit to compare with: check skipped"
  exit 0
fi

out="$(git clang-format --diff --extensions cpp,h "$base" -- app engine host bench 2>&1 || true)"
case "$out" in
  ""|*"no modified files to format"*|*"did not modify any files"*)
    echo "[format] changed lines follow .clang-format (base ${base:0:12})"
    exit 0 ;;
esac
echo "$out"
echo "[format] changed lines do not follow .clang-format; apply the diff above with: git clang-format ${base:0:12}"
exit 1
