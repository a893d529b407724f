#!/bin/sh
# Fails when a C or C++ source file git tracks is not formatted as
# .clang-format asks; prints the files that are not. Run
# `scripts/check_format.sh --fix` to format them in place.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.c' '*.h' '*.cpp' | grep -v '^tests/fuzz/regressions/')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i $files
    exit 0
fi
unformatted=""
for file in $files; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        unformatted="$unformatted $file"
    fi
done
if [ -n "$unformatted" ]; then
    echo "check_format.sh: not formatted as .clang-format asks (scripts/check_format.sh --fix):$unformatted" >&2
    exit 1
fi
