#!/bin/sh
# Compares the library's ABI with the recorded 1.0 baseline
# (packaging/abi/librodalume.so.1.abi) and fails on an incompatible change: a
# function removed or changed, a struct's size or members' places changed.
# Additions (new functions, enumerators) pass. BUILD_DIR is build-abi by
# default.
set -eu
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-abi}
current=$build_dir/librodalume.abi
scripts/abi_build.sh "$build_dir" "$current"
status=0
abidiff packaging/abi/librodalume.so.1.abi "$current" || status=$?
# abidiff's status is a bit field: 1 an error, 2 a usage error, 4 a change
# (such as an added function), 8 an incompatible change.
if [ $((status & 8)) -ne 0 ]; then
    echo "check_abi.sh: an incompatible change of the 1.x ABI (2.0 would be needed)" >&2
    exit 1
fi
if [ $((status & 3)) -ne 0 ]; then
    echo "check_abi.sh: abidiff failed ($status)" >&2
    exit 1
fi
echo "check_abi.sh: the ABI keeps the 1.0 baseline"
