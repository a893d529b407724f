# A thin front to CMake. `make` builds build/rodalume and nothing else;
# `make demo`, `make install` (the tool, the library and the numpy module;
# `make uninstall` removes them again) and `make package` (their Debian
# packages) build only what they need;
# `make test` builds and runs every test. Each first installs the Debian
# packages that are missing (see scripts/deps.sh).

BUILD_DIR ?= build
BUILD_TYPE ?= Release
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
# A build folder's first configuration by `make` or `make demo` leaves out
# the tests and the numpy module, whose search for GoogleTest, Python and
# pybind11 takes most of a fresh configuration; the targets that need them
# ask for them, and a later configuration keeps what the folder has.
TOOL_ALONE = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DRODALUME_TESTS=OFF -DRODALUME_MODULE=OFF)

.PHONY: all deps build test demo bench fuzz install uninstall package clean

all: build

deps:
	@scripts/deps.sh

build: deps
	$(CONFIGURE) $(TOOL_ALONE)
	cmake --build $(BUILD_DIR) --target rodalume -j $(JOBS)

test:
	@scripts/deps.sh test
	$(CONFIGURE) -DRODALUME_TESTS=ON -DRODALUME_MODULE=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS)

demo: build
	$(BUILD_DIR)/rodalume examples/blur.fft $(BUILD_DIR)/inverse-blur.fft
	@echo "wrote $(BUILD_DIR)/inverse-blur.fft"

install: deps
	$(CONFIGURE) -DRODALUME_MODULE=ON
	cmake --build $(BUILD_DIR) --target installable -j $(JOBS)
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Removes what the last `make install` from $(BUILD_DIR) installed under
# $(PREFIX), as $(BUILD_DIR)/install_manifest.txt lists it, with the Python
# module's compiled files, and the folders that install created
# ($(BUILD_DIR)/install_folders.txt) once empty; folders that were there
# before stay.
uninstall:
	cmake -DMANIFEST=$(BUILD_DIR)/install_manifest.txt -DPREFIX=$(PREFIX) -P packaging/uninstall.cmake

# Debian packages of what `make install` installs, in $(BUILD_DIR): rodalume,
# librodalume1, librodalume-dev and python3-rodalume. cpack itself, unlike
# CMake's `package` target, builds nothing, so the tests are not built for it.
package: deps
	@scripts/deps.sh package
	$(CONFIGURE) -DRODALUME_MODULE=ON
	cmake --build $(BUILD_DIR) --target installable -j $(JOBS)
	cd $(BUILD_DIR) && cpack

# Each libFuzzer harness for FUZZ_SECONDS, starting from the seeds under
# tests/fuzz; what it finds goes to $(FUZZ_DIR). Keep a finding as a
# regression case by copying it into tests/fuzz/regressions/HARNESS/.
FUZZ_SECONDS ?= 60
FUZZ_DIR ?= build-fuzz
fuzz: deps
	@scripts/deps.sh fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRODALUME_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	set -e; for harness in command_line run; do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$harness $(FUZZ_DIR)/findings/$$harness; \
	  $(FUZZ_DIR)/tests/fuzz/$${harness}_fuzzer -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=3 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$harness/ \
	    $(FUZZ_DIR)/corpus/$$harness tests/fuzz/seeds/$$harness tests/fuzz/regressions/$$harness; \
	done

# Kernel nanoseconds per term, then whole runs beside cat and numpy (back to
# back, then 1 GiB again after 3 s of idling before each run), then the numpy
# module beside numpy and the file run (several GiB of scratch space in
# $$TMPDIR; see BENCHMARKS.md). With BEFORE=OLD/rodalume, another build's
# kernels (OLD/bench/kernel_bench) and whole runs beside this one's, in
# interleaved rounds.
BEFORE ?=
bench: deps
	@scripts/deps.sh bench
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DRODALUME_BENCH=ON -DRODALUME_MODULE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	$(BUILD_DIR)/bench/kernel_bench
	if [ -n "$(BEFORE)" ]; then \
	  /usr/bin/python3 bench/compare_builds.py --kernels --before $(BEFORE) --after $(BUILD_DIR)/rodalume && \
	  /usr/bin/python3 bench/compare_builds.py --before $(BEFORE) --after $(BUILD_DIR)/rodalume; \
	fi
	/usr/bin/python3 bench/whole_run.py --build-dir $(BUILD_DIR)
	/usr/bin/python3 bench/whole_run.py --build-dir $(BUILD_DIR) --sizes-mib 1024 --no-numpy --no-huge --idle-seconds 3
	PYTHONPATH=$(BUILD_DIR)/python /usr/bin/python3 bench/python_invert.py --build-dir $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
