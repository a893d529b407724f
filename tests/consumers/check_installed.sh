#!/bin/sh
# The installed Debian packages as their users get them: a C program built
# with `pkg-config --cflags --libs rodalume`, a C++ one with
# find_package(rodalume), the C program again in a project of C alone on the
# static library, and the Python module imported from the package, each
# inverting the same spectrum; each output must equal the installed tool's,
# byte for byte.
#
# Usage: check_installed.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A spectrum with zeros, a NaN with a payload and infinities among its words.
/usr/bin/python3 -c '
import sys, numpy as np
words = np.random.default_rng(5).normal(size=100002).astype(np.float32)
words.view(np.uint32)[[3, 500, 777]] = [0x7fc01234, 0x7f800000, 0]
words.tofile(sys.argv[1])' "$scratch/in.fft"
rodalume "$scratch/in.fft" "$scratch/tool.fft" >/dev/null 2>&1

cc -std=c99 -Wall -Werror $(pkg-config --cflags rodalume) "$source_dir/tests/consumers/invert.c" \
    -o "$scratch/invert_c" $(pkg-config --libs rodalume)
"$scratch/invert_c" "$scratch/in.fft" "$scratch/c.fft"
cmp "$scratch/tool.fft" "$scratch/c.fft"

cmake -S "$source_dir/tests/consumers" -B "$scratch/cpp" >/dev/null
cmake --build "$scratch/cpp" >/dev/null
"$scratch/cpp/invert_cpp" "$scratch/in.fft" "$scratch/cpp.fft"
cmp "$scratch/tool.fft" "$scratch/cpp.fft"

# The README's static link from pkg-config: the archive named, the rest of
# --static's libraries kept; no shared rodalume loaded.
cc -std=c99 -Wall -Werror $(pkg-config --cflags rodalume) "$source_dir/tests/consumers/invert.c" \
    -o "$scratch/invert_pc_static" "$(pkg-config --variable=libdir rodalume)/librodalume.a" \
    $(pkg-config --static --libs rodalume | sed 's/-lrodalume//')
if ldd "$scratch/invert_pc_static" | grep -q librodalume; then
    echo "check_installed.sh: the README's static link loads the shared library" >&2
    exit 1
fi
"$scratch/invert_pc_static" "$scratch/in.fft" "$scratch/pc_static.fft"
cmp "$scratch/tool.fft" "$scratch/pc_static.fft"

# What the README's deconvolution and cluster use comes with the module.
for example in deconvolve.py dask_invert.py make_blur.py; do
    test -f "/usr/share/doc/python3-rodalume/examples/$example"
done

cmake -S "$source_dir/tests/consumers/static_c" -B "$scratch/static_c" >/dev/null
cmake --build "$scratch/static_c" >/dev/null
"$scratch/static_c/invert_static_c" "$scratch/in.fft" "$scratch/static_c.fft"
cmp "$scratch/tool.fft" "$scratch/static_c.fft"

# From the installed package alone: no build tree on the path.
(cd "$scratch" && env -u PYTHONPATH /usr/bin/python3 -c '
import sys, numpy as np, rodalume
assert rodalume.__file__.startswith("/usr/lib/python3/dist-packages/"), rodalume.__file__
inverse, result = rodalume.invert(rodalume.read("in.fft"))
sys.exit(0 if inverse.tobytes() == open("tool.fft", "rb").read() else "python3-rodalume: words differ")')
echo "check_installed.sh: C (pkg-config, shared and static), C++ (find_package), C alone on the static" \
    "library and Python give the tool's bytes"
