#!/bin/sh
# Records the library's ABI as the baseline that check_abi.sh compares every
# later 1.x with: packaging/abi/librodalume.so.1.abi. Run it again only when
# a release adds to the interface (never to accept an incompatible change,
# which is 2.0); BUILD_DIR is build-abi by default.
set -eu
cd "$(dirname "$0")/.."
scripts/abi_build.sh "${BUILD_DIR:-build-abi}" packaging/abi/librodalume.so.1.abi
echo "recorded packaging/abi/librodalume.so.1.abi"
