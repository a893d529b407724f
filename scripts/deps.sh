#!/bin/sh
# Installs the Debian packages that building needs, only those missing. As
# root it runs apt-get; otherwise it prints the line to run.
#
# With no argument: what building the tool needs. `deps.sh test` adds what
# `make test` needs, `deps.sh bench` what `make bench` needs, `deps.sh
# examples` what the numpy examples need, `deps.sh fuzz` what `make fuzz`
# needs, `deps.sh package` what `make package` needs, and `deps.sh ci` what
# .ci/run checks the package, the ABI and the aarch64 build with.
#
# Another install running (apt, an automatic upgrade) holds the package
# manager's locks: it waits for them up to RODALUME_APT_LOCK_WAIT seconds
# (600 by default) instead of failing at once.
set -eu
lock_wait=${RODALUME_APT_LOCK_WAIT:-600}

packages="cmake g++ make"
case "${1:-}" in
    test) packages="$packages libgtest-dev nlohmann-json3-dev bash-completion pkg-config pybind11-dev python3-dev python3-numpy python3-pytest" ;;
    bench) packages="$packages libbenchmark-dev libsleef-dev pybind11-dev python3-dev python3-numpy python3-scipy time" ;;
    examples) packages="$packages pybind11-dev python3-dev python3-numpy python3-matplotlib python3-dask python3-distributed python3-venv python3-setuptools python3-wheel" ;;
    fuzz) packages="$packages clang libclang-rt-14-dev" ;;
    package) packages="$packages dpkg-dev file pybind11-dev python3-dev python3-numpy" ;;
    ci) packages="$packages abigail-tools clang-format dpkg-dev file lintian mandoc man-db g++-aarch64-linux-gnu qemu-user pybind11-dev python3-dev python3-numpy python3-venv python3-setuptools python3-wheel" ;;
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

# apt-get update takes the lists' lock, for which apt has no timeout: tried
# again every 5 seconds while another holds it.
update_lists() {
    waited=0
    while ! output=$(apt-get update -q 2>&1); do
        if ! echo "$output" | grep -q "Could not get lock" || [ "$waited" -ge "$lock_wait" ]; then
            echo "$output" >&2
            return 1
        fi
        [ "$waited" -eq 0 ] && echo "deps.sh: waiting up to ${lock_wait} s for another package manager to finish" >&2
        sleep 5
        waited=$((waited + 5))
    done
    echo "$output"
}

echo "Installing:$missing"
update_lists
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -q $missing
