# The two commands of the README: `make run` and `make test`; `make
# test-debug` is the developer's quicker loop.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build run test test-debug test-programs test-asan fuzz bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	@if [ -f scripts/build-ui ]; then bash scripts/build-ui; fi
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Opens the window when a display is present; otherwise starts the
# browser-mode server and prints its address. Builds only those two programs.
run: configure
	@if [ -f scripts/build-ui ]; then bash scripts/build-ui; fi
	cmake --build $(BUILD_DIR) -j $(JOBS) --target lorevane-run
	@bash scripts/run

# The unit tests compile once, under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan); the shell checks and the
# end-to-end suite drive the programs of $(PRESET), which needs no unit tests.
# Run as root, the tests that permission bits must bind run again as an
# unprivileged user (scripts/test-unprivileged).
test: test-programs test-asan
	@if [ -f scripts/test-ui ]; then bash scripts/test-ui; fi

test-programs: configure
	@if [ -f scripts/build-ui ]; then bash scripts/build-ui; fi
	cmake --build $(BUILD_DIR) -j $(JOBS) --target lorevane-programs
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -R '^cli\.'

test-asan: deps
	@if [ ! -f build/asan/build.ninja ]; then cmake --preset asan; fi
	cmake --build build/asan -j $(JOBS) --target lorevane_tests
	ctest --preset asan -j $(JOBS)
	bash scripts/test-unprivileged build/asan/lorevane_tests

# The quick loop: every ctest test (unit tests included) in $(PRESET),
# without the sanitizers. `build/debug/lorevane_tests --gtest_filter='Suite*'`
# runs single suites after `make build`.
test-debug: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	bash scripts/test-unprivileged $(BUILD_DIR)/lorevane_tests

# The robustness harness (tests/robustness/) over more seeds than the
# bounded set of `make test`, which takes seeds 1 and 2: seeds SEED to
# SEED+SEEDS-1, e.g. `make fuzz SEED=1000 SEEDS=50`; FUZZ_ARGS passes more
# (`--reader zed --kind deep`).
SEED ?= 3
SEEDS ?= 20
fuzz: configure
	@if [ -f scripts/build-ui ]; then bash scripts/build-ui; fi
	cmake --build $(BUILD_DIR) -j $(JOBS) --target lorevane-robustness
	$(BUILD_DIR)/tests/robustness/lorevane-robustness --first-seed $(SEED) --seeds $(SEEDS) $(FUZZ_ARGS)

bench:
	@$(MAKE) --no-print-directory PRESET=release build
	@bash bench/run

clean:
	rm -rf build
