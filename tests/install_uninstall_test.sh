#!/bin/sh
# `make install` and `make uninstall` as a user runs them, into scratch
# prefixes: the install holds the tool, the library, its header, the
# pkg-config and CMake files; the uninstall removes what the install made and
# only that, the compiled files of a Python module imported once included:
# an empty prefix is left empty, and one holding folders and someone else's
# file beforehand is left holding exactly them. An uninstall with a prefix
# the manifest was not made for removes nothing.
#
# Usage: install_uninstall_test.sh BUILD_DIR SOURCE_DIR
set -eu
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "install_uninstall_test: $*" >&2
    exit 1
}

uninstall() {
    cmake -DMANIFEST="$build_dir/install_manifest.txt" -DPREFIX="$1" -P "$source_dir/packaging/uninstall.cmake"
}

# Installs into $1, imports the installed module once when there is one,
# uninstalls, and compares what is left with what was there before.
install_and_uninstall() {
    prefix=$1
    (cd "$prefix" && find . | sort) >"$scratch/before"
    cmake --install "$build_dir" --prefix "$prefix" >/dev/null
    for wanted in bin/rodalume include/rodalume.h rodalume.pc librodalume.so.[0-9]* librodalume.a rodalume-config.cmake
    do
        [ -n "$(find "$prefix" -path "*$wanted")" ] || fail "make install did not install $wanted"
    done
    module=$(find "$prefix" -path '*/rodalume/__init__.py')
    if [ -n "$module" ]; then
        # As a user's Python does by default, whatever this environment says.
        (cd "$scratch" && env -u PYTHONDONTWRITEBYTECODE PYTHONPATH="$(dirname "$(dirname "$module")")" \
            /usr/bin/python3 -c 'import rodalume')
        [ -n "$(find "$prefix" -name '__pycache__')" ] || fail "importing the module compiled nothing"
    fi
    uninstall "$prefix" >/dev/null
    (cd "$prefix" && find . | sort) >"$scratch/after"
    diff "$scratch/before" "$scratch/after" >&2 || fail "make uninstall did not leave $prefix as it found it"
}

empty=$scratch/empty
mkdir "$empty"
install_and_uninstall "$empty"

# Folders a system has before anything is installed, some empty, and a file
# of another program.
lived_in=$scratch/lived_in
mkdir -p "$lived_in/bin" "$lived_in/include" "$lived_in/share/man" "$lived_in/share/doc" "$lived_in/lib"
echo "another program" >"$lived_in/bin/other"
install_and_uninstall "$lived_in"
[ "$(cat "$lived_in/bin/other")" = "another program" ] || fail "make uninstall changed another program's file"

cmake --install "$build_dir" --prefix "$empty" >/dev/null
other=$scratch/other
mkdir "$other"
if uninstall "$other" >/dev/null 2>&1; then
    fail "an uninstall from another prefix went ahead"
fi
[ -x "$empty/bin/rodalume" ] || fail "an uninstall from another prefix removed files"
uninstall "$empty" >/dev/null
echo "install_uninstall_test: installed and uninstalled, leaving an empty prefix and a lived-in one as they were"
