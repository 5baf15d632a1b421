# The two commands of the README: `make run` and `make test`.
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build run test test-cpp test-ui test-e2e bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	@if [ -f scripts/build-ui ]; then bash scripts/build-ui; fi
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Opens the window when a display is present; otherwise starts the
# browser-mode server and prints its address.
run: build
	@bash scripts/run

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@if [ -f scripts/test-ui ]; then bash scripts/test-ui; fi

bench:
	@$(MAKE) --no-print-directory PRESET=release build
	@bash bench/run

clean:
	rm -rf build
