# A thin front to CMake. `make` builds build/rodalume; `make test` builds and
# runs every test; `make demo` runs the tool on the bundled example. Each first
# installs the Debian packages that are missing (see scripts/deps.sh).

BUILD_DIR ?= build
BUILD_TYPE ?= Release
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps build test demo bench fuzz install package clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2

demo: build
	$(BUILD_DIR)/rodalume examples/blur.fft $(BUILD_DIR)/inverse-blur.fft
	@echo "wrote $(BUILD_DIR)/inverse-blur.fft"

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of the binary and the manual page, in $(BUILD_DIR).
package: build
	cmake --build $(BUILD_DIR) --target package

# Each libFuzzer harness for FUZZ_SECONDS, starting from the seeds under
# tests/fuzz; what it finds goes to $(FUZZ_DIR). Keep a finding as a
# regression case by copying it into tests/fuzz/regressions/HARNESS/.
FUZZ_SECONDS ?= 60
FUZZ_DIR ?= build-fuzz
fuzz: deps
	@scripts/deps.sh fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRODALUME_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j
	set -e; for harness in command_line run; do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$harness $(FUZZ_DIR)/findings/$$harness; \
	  $(FUZZ_DIR)/tests/fuzz/$${harness}_fuzzer -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=3 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$harness/ \
	    $(FUZZ_DIR)/corpus/$$harness tests/fuzz/seeds/$$harness tests/fuzz/regressions/$$harness; \
	done

# Kernel nanoseconds per term, then whole runs beside cat and numpy (several
# GiB of scratch space in $$TMPDIR; see BENCHMARKS.md).
bench: deps
	@scripts/deps.sh bench
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DRODALUME_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j
	$(BUILD_DIR)/bench/kernel_bench
	/usr/bin/python3 bench/whole_run.py --build-dir $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
