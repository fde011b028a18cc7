#!/usr/bin/env bash
# Checks that every C++ file in the repository is formatted as .clang-format says; prints the
# files that are not and exits 1. With --fix, formats them in place instead.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format
command -v "$format" >/dev/null || format=clang-format-14
command -v "$format" >/dev/null || { echo "clang-format is not installed (package clang-format)" >&2; exit 1; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [[ ${1:-} == --fix ]]; then
    "$format" -i --style=file -- "${files[@]}"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    "$format" --dry-run -Werror --style=file -- "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
    echo "Not formatted as .clang-format says (scripts/check-format.sh --fix formats them):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "Formatting: ${#files[@]} C++ files as .clang-format says"
