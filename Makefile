# Tumbrix: `make run` builds and starts the standalone application, `make test` builds and runs every test.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
STANDALONE := $(BUILD_DIR)/Tumbrix_artefacts/Release/Standalone/Tumbrix

.PHONY: all deps configure build run test test-asan bench format-check clean signup-e2e

all: build

deps:
	@tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display found: run 'xvfb-run make run' to start Tumbrix on a virtual display."; exit 1; \
	fi
	@$(STANDALONE)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error --parallel $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DTUMBRIX_SANITIZE=address,undefined -DTUMBRIX_BUILD_BENCH=OFF > /dev/null
	@cmake --build $(ASAN_DIR) --parallel $(JOBS) --target tumbrix-all-tests
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --no-tests=error --parallel $(JOBS)

# The sign-up panel in the standalone application, end to end: Xvfb, a loopback relay, xdotool typing.
signup-e2e: build
	@python3 tests/signup_e2e.py $(STANDALONE)

bench: build
	@$(BUILD_DIR)/bench/tumbrix-bench

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR)
