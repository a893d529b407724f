#!/bin/sh
# Cross-builds the tool for aarch64, where only the scalar kernel is built,
# runs it on the bundled example under qemu, and compares the output file and
# the printed lines with those of this machine's build, bit for bit.
#
# Usage: scripts/check_aarch64.sh [NATIVE_BUILD_DIR]  (build by default; its
# rodalume must be built). Needs g++-aarch64-linux-gnu and qemu-user.
set -eu
cd "$(dirname "$0")/.."
native=${1:-build}
cross=build-aarch64

cmake -S . -B "$cross" -DCMAKE_BUILD_TYPE=Release -DRODALUME_TESTS=OFF -DCMAKE_SYSTEM_NAME=Linux \
    -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
cmake --build "$cross" --target rodalume -j "$(nproc)"

# Without a factor, and with one that is negative and not a power of two.
for factor in "" -0.3; do
    # $factor unquoted: no argument at all when it is empty.
    qemu-aarch64 -L /usr/aarch64-linux-gnu "$cross/rodalume" examples/blur.fft "$cross/inverse-blur.fft" \
        $factor > "$cross/printed.txt"
    "$native/rodalume" examples/blur.fft "$native/inverse-blur.fft" $factor > "$native/printed.txt"
    cmp "$cross/inverse-blur.fft" "$native/inverse-blur.fft"
    cmp "$cross/printed.txt" "$native/printed.txt"
done
echo "aarch64 and $(uname -m) builds: the same output files and printed lines"
