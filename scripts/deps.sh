#!/bin/sh
# Installs the Debian packages that building needs, only those missing. As
# root it runs apt-get; otherwise it prints the line to run.
#
# With no argument: what building the tool needs. `deps.sh test` adds what
# `make test` needs, `deps.sh bench` what `make bench` needs, `deps.sh
# examples` what the numpy examples need, `deps.sh fuzz` what `make fuzz`
# needs, `deps.sh package` what `make package` needs, and `deps.sh ci` what
# .ci/run checks the package and the aarch64 build with.
set -eu

packages="cmake g++ make"
case "${1:-}" in
    test) packages="$packages libgtest-dev nlohmann-json3-dev bash-completion pkg-config pybind11-dev python3-dev python3-numpy python3-pytest" ;;
    bench) packages="$packages libbenchmark-dev libsleef-dev pybind11-dev python3-dev python3-numpy time" ;;
    examples) packages="$packages pybind11-dev python3-dev python3-numpy python3-matplotlib python3-dask python3-distributed python3-venv python3-setuptools python3-wheel" ;;
    fuzz) packages="$packages clang libclang-rt-14-dev" ;;
    package) packages="$packages dpkg-dev file pybind11-dev python3-dev python3-numpy" ;;
    ci) packages="$packages dpkg-dev file lintian mandoc man-db g++-aarch64-linux-gnu qemu-user pybind11-dev python3-dev python3-numpy python3-venv python3-setuptools python3-wheel" ;;
esac

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Install them with:  sudo apt-get install$missing" >&2
    exit 1
fi
echo "Installing:$missing"
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
