#!/bin/sh
# Installs the Debian packages that building and testing need, only those
# missing. As root it runs apt-get; otherwise it prints the line to run.
set -eu

# What building and testing need; `deps.sh bench` adds what `make bench`
# needs, `deps.sh examples` what the numpy examples need, `deps.sh fuzz` what
# `make fuzz` needs.
packages="cmake g++ make libgtest-dev libsleef-dev nlohmann-json3-dev"
case "${1:-}" in
    bench) packages="$packages libbenchmark-dev python3-numpy time" ;;
    examples) packages="$packages python3-numpy python3-matplotlib" ;;
    fuzz) packages="$packages clang libclang-rt-14-dev" ;;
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
