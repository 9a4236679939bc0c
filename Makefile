# Tumbrix: `make run` builds and starts the standalone application, `make test` builds and runs every test.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
STANDALONE := $(BUILD_DIR)/Tumbrix_artefacts/Release/Standalone/Tumbrix

.PHONY: all deps deps-run configure configure-run build run test test-asan bench format-check clean signup-e2e
.PHONY: install uninstall install-check host-lv2 host-ardour exports-check
.PHONY: test-tsan fuzz fuzz-long soak soak-short render-check layers level-table level-table-check
.PHONY: package package-check

all: build

# The Debian packages of tools/debian-packages.txt: deps-run those that building and running need,
# deps those that the tests need as well.
deps:
	@tools/install-deps test

deps-run:
	@tools/install-deps run

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTUMBRIX_BUILD_TESTS=ON -DTUMBRIX_BUILD_HOST_CHECK=ON > /dev/null

# With only the packages that building and running need, the test programs are left out of the
# build; once the test packages are there too, they stay in.
RUN_TESTS = $(if $(shell tools/install-deps --missing test),OFF,ON)
configure-run: deps-run
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTUMBRIX_BUILD_TESTS=$(RUN_TESTS) -DTUMBRIX_BUILD_HOST_CHECK=$(RUN_TESTS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: configure-run
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target $(INSTALLED_TARGETS)
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display found: run 'xvfb-run make run' (xvfb-run is in Debian's xvfb) to start Tumbrix on a virtual display."; exit 1; \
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

# User-level by default (~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share); PREFIX=/usr/local for a system
# install into lib/vst3, lib/lv2, bin and share. DESTDIR is honoured for packaging.
PREFIX ?=
DESTDIR ?=
INSTALLED_TARGETS := Tumbrix_VST3 Tumbrix_LV2 Tumbrix_Standalone tumbrix-cli

install: configure-run
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target $(INSTALLED_TARGETS)
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" tools/install.sh install $(BUILD_DIR)

uninstall:
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" tools/install.sh uninstall $(BUILD_DIR)

# make install and make uninstall into a temporary HOME and a temporary PREFIX, tree compared before and after.
install-check: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target $(INSTALLED_TARGETS)
	@tests/hosts/install_check.sh $(BUILD_DIR)

# The bundles' shared objects export their format's entry points and nothing else.
exports-check: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Tumbrix_LV2 Tumbrix_VST3
	@tests/hosts/exports_check.sh $(BUILD_DIR)

# The LV2 bundle in third-party hosts: serdi, lv2ls and lv2info read it; jalv plays it on a dummy JACK server,
# also under a JACK tempo master. Then the favourites exported as LV2 presets: listed by lv2info and jalv, and loaded by jalv.
host-lv2: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Tumbrix_LV2 juce_lv2_helper tumbrix-cli
	@python3 tests/hosts/lv2_bundle.py $(BUILD_DIR)
	@tools/with-private-shm python3 tests/hosts/jalv_click.py $(BUILD_DIR)
	@tools/with-private-shm python3 tests/hosts/jalv_tempo.py $(BUILD_DIR)
	@tools/with-private-shm python3 tests/hosts/jalv_presets.py $(BUILD_DIR)

# Headless Ardour: inserts the LV2 and the VST3, rolls, saves; a second run reloads; then both play an echo
# at 90 bpm with the transport rolling and stopped; then the favourites exported as LV2 presets: listed, one
# loaded, played and saved.
host-ardour: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Tumbrix_LV2 Tumbrix_VST3 tumbrix-cli
	@tools/with-private-shm python3 tests/hosts/ardour_session.py $(BUILD_DIR)
	@tools/with-private-shm python3 tests/hosts/ardour_tempo.py $(BUILD_DIR)
	@tools/with-private-shm python3 tests/hosts/ardour_presets.py $(BUILD_DIR)

# The built bundles loaded by the framework's own plug-in hosting (its editor on a virtual display),
# then the standalone application on one, driven by xdotool: its window, keys and saving, and its
# own sound recorded from a dummy JACK server, with files dropped on it.
HOST_CHECK := $(BUILD_DIR)/tests/host/tumbrix-host-check_artefacts/Release/tumbrix-host-check
XDND_DROP := $(BUILD_DIR)/tests/host/tumbrix-xdnd-drop

.PHONY: host-check
host-check: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target tumbrix-host-check Tumbrix_Standalone tumbrix-xdnd-drop
	@timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" $(HOST_CHECK)
	@timeout 300 python3 tests/host/standalone_check.py $(STANDALONE) $(BUILD_DIR)/cli/tumbrix-cli
	@timeout 300 tools/with-private-shm python3 tests/host/standalone_jack_check.py $(STANDALONE) $(BUILD_DIR)/cli/tumbrix-cli $(XDND_DROP)

# Every render of a fixed set of cases against the digests in tests/render-check: the engine's sound,
# to the bit. RENDER_CHECK_FLAGS=--write writes the digests anew, for a change that means a new sound.
RENDER_CHECK_FLAGS ?=
render-check: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target tumbrix-cli
	@python3 tools/render-check.py $(BUILD_DIR)/cli/tumbrix-cli --jobs $(JOBS) $(RENDER_CHECK_FLAGS)

# The level-match table: every roll, twin off and on, at five wild amounts, measured from the engine
# into engine/LevelMatchTableData.cpp (some minutes on every core). The check measures a random sample
# again, with a seed that changes each run and is printed, and compares it with the compiled table.
LEVEL_TABLE := $(BUILD_DIR)/cli/tumbrix-level-table
LEVEL_CHECK_SAMPLES ?= 300
level-table: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target tumbrix-level-table
	@$(LEVEL_TABLE) write engine/LevelMatchTableData.cpp --jobs $(JOBS)

level-table-check: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target tumbrix-level-table
	@$(LEVEL_TABLE) check --samples $(LEVEL_CHECK_SAMPLES) --jobs $(JOBS)

# Which folders include which; fails when a file includes a folder above its own.
layers:
	@python3 tools/check-layers.py

# The release files in DIST_DIR: the Debian package, the portable archive and SHA256SUMS, checked with
# lintian and the desktop and AppStream validators. package-check proves them on a fresh Debian 12
# made with debootstrap under BUILD_DIR (as root; with sudo otherwise).
DIST_DIR ?= dist
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

package: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target $(INSTALLED_TARGETS)
	@packaging/make-package.sh $(BUILD_DIR) $(DIST_DIR)

package-check: package
	@$(SUDO) timeout 900 tests/package/package_check.sh $(BUILD_DIR) $(DIST_DIR)

bench: build
	@$(BUILD_DIR)/bench/tumbrix-bench

# What the open window costs in a host: jalv.gtk3 on Xvfb and a dummy JACK server, Tumbrix's LV2 window
# beside a peer analyser's, idle and with a click playing. Prints figures; not part of CI.
.PHONY: bench-editor-host
bench-editor-host: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target Tumbrix_LV2 juce_lv2_helper
	@tools/with-private-shm python3 bench/editor_host_cpu.py $(BUILD_DIR)

# Writes the editor's reference pictures (tests/editor/pictures) again, after a deliberate change to how the
# window looks; the commit that carries them says why.
.PHONY: editor-pictures
editor-pictures: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target tumbrix-editor-tests
	@TUMBRIX_WRITE_PICTURES=1 DISPLAY=no-display $(BUILD_DIR)/tests/tumbrix-editor-tests --gtest_filter='Window/EditorPicture.*' --gtest_brief=1
	@git status --short tests/editor/pictures 2> /dev/null || true

# Under ThreadSanitizer, where any data race fails the run: the concurrency test, then the bundles
# (built with it too) loaded 32 times each by the framework's hosting on 8 threads, with editors and
# states coming and going. Optimised a little (-O1, with debug information), so that the editors'
# painting does not take minutes; the many-instances check plays 4 s of audio here (20 s in make
# host-check).
TSAN_DIR ?= build-tsan
TSAN_HOST_CHECK := $(TSAN_DIR)/tests/host/tumbrix-host-check_artefacts/RelWithDebInfo/tumbrix-host-check
TSAN_OPTIONS_ALL := halt_on_error=1 second_deadlock_stack=1
test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" \
	    -DTUMBRIX_SANITIZE=thread -DTUMBRIX_BUILD_BENCH=OFF > /dev/null
	@cmake --build $(TSAN_DIR) --parallel $(JOBS) --target tumbrix-concurrency-tests tumbrix-host-check
	@cd $(TSAN_DIR) && TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" ctest --output-on-failure --no-tests=error --timeout 600 -R '^Concurrency\.'
	@TSAN_OPTIONS="$(TSAN_OPTIONS_ALL) suppressions=$(CURDIR)/tests/host/tsan.supp" TUMBRIX_MANY_INSTANCES_SECONDS=4 timeout 1200 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
	    $(TSAN_HOST_CHECK) --gtest_filter='Bundles/ManyInstances.*'

# The state loader and the command-line tool's audio-file path fuzzed with libFuzzer (clang,
# AddressSanitizer, UBSan) for a fixed time each on every core, with a new seed each run (printed;
# FUZZ_SEED=N repeats one). fuzz-long runs each for eight minutes.
FUZZ_DIR ?= build-fuzz
# The framework's own assertions on garbage that it then handles: its XML reader on the element and
# attribute names it reads, and its audio readers' text chunks (names, comments) that are not UTF-8.
FRAMEWORK_XML_NAMES := juce_XmlElement\.cpp
FRAMEWORK_METADATA_TEXT := juce_String\.cpp:2134
FUZZ_SECONDS ?= 30
FUZZ_LONG_SECONDS ?= 480
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DTUMBRIX_SANITIZE=address,undefined -DTUMBRIX_FUZZ=ON -DTUMBRIX_BUILD_TESTS=OFF -DTUMBRIX_BUILD_BENCH=OFF > /dev/null
	@cmake --build $(FUZZ_DIR) --parallel $(JOBS) --target tumbrix-state-fuzz tumbrix-audio-fuzz
	@tests/fuzz/run-fuzz.sh $(FUZZ_DIR)/tests/fuzz/tumbrix-state-fuzz tests/fuzz/corpus/state $(FUZZ_DIR)/state-fuzz $(FUZZ_SECONDS) 4096 \
	    '$(FRAMEWORK_XML_NAMES)'
	@tests/fuzz/run-fuzz.sh $(FUZZ_DIR)/tests/fuzz/tumbrix-audio-fuzz tests/fuzz/corpus/audio $(FUZZ_DIR)/audio-fuzz $(FUZZ_SECONDS) 8192 \
	    '$(FRAMEWORK_XML_NAMES)|$(FRAMEWORK_METADATA_TEXT)'

fuzz-long:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_LONG_SECONDS)

# Thirty minutes of audio with the roll changing at random; soak-short is the CI's five minutes.
soak: build
	@$(BUILD_DIR)/bench/tumbrix-soak --minutes 30

soak-short: build
	@$(BUILD_DIR)/bench/tumbrix-soak --minutes 5 --seed 2

# Fails when git lists no sources (no checkout, no git): xargs would run clang-format on empty input.
format-check:
	@files="$$(git ls-files '*.cpp' '*.h')" && [ -n "$$files" ] || { echo "format-check: git lists no C++ sources here" >&2; exit 1; }; \
	    printf '%s\n' "$$files" | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
