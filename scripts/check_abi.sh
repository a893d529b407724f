#!/bin/sh
# Compares the library's ABI with the recorded 1.0 baseline
# (packaging/abi/librodalume.so.1.abi) and fails on any change but added
# functions: a function removed or changed, a struct's size or members'
# places changed. abidiff flags the first as incompatible (status bit 8) but
# a struct's new size only as a change (bit 4), so with added functions left
# out every change fails. A change that keeps the promise (a member taken from
# reserved words) is then recorded again with record_abi.sh. BUILD_DIR is
# build-abi by default.
set -eu
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-abi}
current=$build_dir/librodalume.abi
scripts/abi_build.sh "$build_dir" "$current"
status=0
abidiff --no-added-syms --suppressions packaging/abi/suppressions.ini packaging/abi/librodalume.so.1.abi \
    "$current" || status=$?
# abidiff's status is a bit field: 1 an error, 2 a usage error, 4 a change,
# 8 an incompatible change.
if [ $((status & 8)) -ne 0 ]; then
    echo "check_abi.sh: an incompatible change of the 1.x ABI (2.0 would be needed)" >&2
    exit 1
fi
if [ $((status & 4)) -ne 0 ]; then
    echo "check_abi.sh: the ABI changed from the 1.0 baseline: a struct or a function's type (if it keeps" \
        "every 1.x program working, record it again with scripts/record_abi.sh)" >&2
    exit 1
fi
if [ $((status & 3)) -ne 0 ]; then
    echo "check_abi.sh: abidiff failed ($status)" >&2
    exit 1
fi
echo "check_abi.sh: the ABI keeps the 1.0 baseline"
