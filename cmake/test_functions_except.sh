#!/bin/bash
# test_functions_except.sh <program> [<arguments>...] -- <function>...: runs the QtTest program with
# each of its test functions but the ones named after "--". QtTest takes the functions to run, not
# the ones to leave out: the list comes from the program itself, so a function added to the test
# later runs here without being named anywhere.
set -euo pipefail
command=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    command+=("$1")
    shift
done
if [ $# -eq 0 ]; then
    echo "test_functions_except.sh: no \"--\" before the functions to leave out" >&2
    exit 2
fi
shift
listed=$("${command[@]}" -functions)
declare -A left_out=()
for function in "$@"; do
    # A name the program does not have would leave out nothing and say nothing.
    if ! grep -qxF "$function()" <<<"$listed"; then
        echo "test_functions_except.sh: the program has no test function $function" >&2
        exit 2
    fi
    left_out[$function]=1
done
functions=()
while IFS= read -r line; do
    case $line in
    *"()") name=${line%"()"} ;;
    *) continue ;;
    esac
    if [ -z "${left_out[$name]:-}" ]; then
        functions+=("$name")
    fi
done <<<"$listed"
# With no function named, QtTest would run all of them.
if [ ${#functions[@]} -eq 0 ]; then
    echo "test_functions_except.sh: every test function is left out" >&2
    exit 2
fi
exec "${command[@]}" "${functions[@]}"
