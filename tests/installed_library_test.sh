#!/bin/sh
# The library as its users get it: installs the build into a scratch prefix,
# checks what the shared library exports, then builds the C interface test
# against it with `pkg-config --cflags --libs rodalume` (run as the README
# says a program using a private prefix runs), with `pkg-config --static`,
# and with CMake's find_package(rodalume) in a project of C alone on the
# shared and the static library, and runs each.
#
# Usage: installed_library_test.sh BUILD_DIR SOURCE_DIR
set -eu
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name rodalume.pc)")/..

# The shared library exports the public rodalume_* functions and nothing else.
others=$(nm -D --defined-only "$libdir/librodalume.so" | awk '{ print $3 }' | grep -v '^rodalume_' || true)
if [ -n "$others" ]; then
    echo "installed_library_test: librodalume.so exports more than the interface:" $others >&2
    exit 1
fi

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
cc -std=c99 -Wall -Werror $(pkg-config --cflags rodalume) "$source_dir/tests/c_interface_test.c" \
    -o "$scratch/pkg_config_user" $(pkg-config --libs rodalume) -lm
LD_LIBRARY_PATH=$(pkg-config --variable=libdir rodalume) "$scratch/pkg_config_user"
# With -Wl,-rpath, the program finds the library by itself.
cc -std=c99 -Wall -Werror $(pkg-config --cflags rodalume) "$source_dir/tests/c_interface_test.c" \
    -o "$scratch/rpath_user" $(pkg-config --libs rodalume) -lm -Wl,-rpath,"$(pkg-config --variable=libdir rodalume)"
"$scratch/rpath_user"
# The static library, linked by the C compiler with what `--static` adds.
cc -std=c99 -Wall -Werror $(pkg-config --cflags rodalume) "$source_dir/tests/c_interface_test.c" \
    -o "$scratch/pkg_config_static_user" $(pkg-config --static --libs rodalume | sed 's/-lrodalume\b/-l:librodalume.a/')
"$scratch/pkg_config_static_user"

cmake -S "$source_dir/tests/installed" -B "$scratch/user" -DCMAKE_PREFIX_PATH="$prefix" \
    -DRODALUME_WANTED_VERSION="$(pkg-config --modversion rodalume)" >/dev/null
cmake --build "$scratch/user" >/dev/null
"$scratch/user/shared_user"
"$scratch/user/static_user"
# The static user carries no dependency on the shared library.
if ldd "$scratch/user/static_user" | grep -q librodalume; then
    echo "installed_library_test: static_user needs the shared library" >&2
    exit 1
fi
echo "installed_library_test: pkg-config, and find_package with the shared and static library, all pass"
