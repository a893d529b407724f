#!/bin/sh
# Builds the shared library with debug information (RelWithDebInfo) in
# BUILD_DIR, so that abidw sees its types, and writes its ABI, the exported
# functions and the types they reach, to OUT. Used by record_abi.sh and
# check_abi.sh. The installed library of the Debian package is stripped, so
# the ABI is read from this build of the same source.
set -eu
build_dir=$1
out=$2
cd "$(dirname "$0")/.."
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRODALUME_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target rodalume_shared -j 2 >/dev/null
library=$(find "$build_dir" -maxdepth 1 -name 'librodalume.so.*.*' | head -n 1)
[ -n "$library" ] || { echo "abi_build.sh: no shared library in $build_dir" >&2; exit 1; }
# No source locations, and the compilation units named from the source
# tree, so that the record holds no path of the machine that made it.
abidw --exported-interfaces-only --headers-dir include --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs --out-file "$out" "$library"
sed -i "s|path='$(pwd)/|path='|" "$out"
