#!/bin/sh
# `make install` and `make uninstall` as a user runs them, into a scratch
# prefix: the install holds the tool, the library, its header, the pkg-config
# and CMake files; the uninstall leaves the prefix empty; and an uninstall
# with a prefix the manifest was not made for removes nothing.
#
# Usage: install_uninstall_test.sh BUILD_DIR SOURCE_DIR
set -eu
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
mkdir "$prefix"

fail() {
    echo "install_uninstall_test: $*" >&2
    exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for wanted in bin/rodalume include/rodalume.h rodalume.pc librodalume.so.0 librodalume.a rodalume-config.cmake; do
    [ -n "$(find "$prefix" -path "*$wanted")" ] || fail "make install did not install $wanted"
done

other=$scratch/other
mkdir "$other"
if cmake -DMANIFEST="$build_dir/install_manifest.txt" -DPREFIX="$other" -P "$source_dir/packaging/uninstall.cmake" \
    >/dev/null 2>&1; then
    fail "an uninstall from another prefix went ahead"
fi
[ -x "$prefix/bin/rodalume" ] || fail "an uninstall from another prefix removed files"

cmake -DMANIFEST="$build_dir/install_manifest.txt" -DPREFIX="$prefix" -P "$source_dir/packaging/uninstall.cmake" \
    >/dev/null
left=$(find "$prefix" -mindepth 1)
[ -z "$left" ] || fail "make uninstall left:" $left
echo "install_uninstall_test: installed, and uninstalled to an empty prefix"
