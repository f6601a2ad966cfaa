# Set-up, build, test and demo of tonegrid. Everything goes through CMake and
# Ninja; the Debian packages it needs are installed when missing.

BUILD    ?= build
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE    ?= cmake
CTEST    ?= ctest
# Extra CMake settings for the main build, e.g. CMAKE_FLAGS=-DTG_WERROR=ON.
CMAKE_FLAGS ?=

# Debian packages: the toolchain, the libraries, and what the tests drive.
PACKAGES := cmake ninja-build g++ pkg-config libncurses-dev libasound2-dev \
            libsndfile1-dev libsamplerate0-dev libgtest-dev libgmock-dev \
            libbenchmark-dev tmux ncurses-term libfftw3-dev pulseaudio \
            pulseaudio-utils libasound2-plugins multimon-ng sox
# CHIRP's CSV driver, which the compatibility tests run, imports these.
PACKAGES += python3 python3-future python3-six

.PHONY: all deps build programs lint format-check test test-sanitize test-tsan bench measure demo demo-scanner install format clean fuzz

all: build

deps:
	@sh tools/ensure-packages.sh $(PACKAGES)

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
ifneq ($(strip $(CMAKE_FLAGS)),)
	$(CMAKE) -S . -B $(BUILD) $(CMAKE_FLAGS)
endif
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# Only the two programs and the libraries they link: what the demo needs.
programs: deps $(BUILD)/build.ninja
ifneq ($(strip $(CMAKE_FLAGS)),)
	$(CMAKE) -S . -B $(BUILD) $(CMAKE_FLAGS)
endif
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tonegrid chanmake

test: build
	cd $(BUILD) && $(CTEST) --output-on-failure -j $(JOBS)

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	$(CMAKE) -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTG_SANITIZE=address,undefined
	$(CMAKE) --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST) --output-on-failure -j $(JOBS)

# The threaded parts (the voice driver, the main loop, the virtual scanner's
# server) under ThreadSanitizer.
test-tsan: deps
	$(CMAKE) -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTG_SANITIZE=thread
	$(CMAKE) --build $(BUILD)-tsan -j $(JOBS) --target test_voice test_sndblstr test_main_loop test_scanner
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) --output-on-failure -j $(JOBS) \
	  -R '^(Voice|Sb|MainLoop|Scanner)'

# The libFuzzer targets, each run for FUZZ_SECONDS on its seed corpus in
# fuzz/corpus/<target>; what they find new is kept in $(BUILD)-fuzz/corpus.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := scanner_file keymap utf8 driver_file chirp_csv
fuzz: deps
	@sh tools/ensure-packages.sh clang-14 libfuzzer-14-dev libclang-rt-14-dev
	$(CMAKE) -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTG_TESTS=OFF -DTG_FUZZ=ON \
	  -DTG_SANITIZE=address,undefined
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)-fuzz/corpus/$$t && \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s" && \
	  $(BUILD)-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(BUILD)-fuzz/ $(BUILD)-fuzz/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

bench: deps
	$(CMAKE) -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BENCH=ON -DTG_TESTS=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/tonegrid_bench

# Running costs of tonegrid on a pseudo-terminal, beside cava where it is
# installed: processor use, wake-ups, system calls, bytes to the terminal,
# sound-to-bar latency. TONEGRID_BEFORE=path adds another build's column.
measure: build
	@sh tools/ensure-packages.sh python3 strace pulseaudio pulseaudio-utils cava
	sh bench/run-measurements.sh 30

# The whole program on the bundled demo: a scanner file and a sound driver
# whose sources are bundled recordings, so no sound hardware is needed. It
# runs on a fresh copy of the scanner file, so the bundled one never changes.
demo: programs
	@cp demo/demo.scn $(BUILD)/demo.scn
	@. demo/demo.env && $(BUILD)/tonegrid $(BUILD)/demo.scn

# The demo with a virtual BC125AT paced at 9600 baud: F5 reads it into the
# table, F6 writes the table back; its backups stay in $(BUILD)/state.
demo-scanner: build
	@cp demo/demo.scn $(BUILD)/demo.scn
	@rm -f $(BUILD)/virtual-scanner.path
	@$(BUILD)/tonegrid-virtual-scanner --fill --baud 9600 > $(BUILD)/virtual-scanner.path & \
	  pid=$$!; while [ ! -s $(BUILD)/virtual-scanner.path ]; do sleep 0.1; done; \
	  . demo/demo.env && XDG_STATE_HOME=$(CURDIR)/$(BUILD)/state $(BUILD)/tonegrid \
	    --scanner "$$(cat $(BUILD)/virtual-scanner.path)" $(BUILD)/demo.scn; \
	  status=$$?; kill $$pid; exit $$status

# Configured for PREFIX first: the program names its installed driver directory.
install: build
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

# The project's C++ files: git's list, new files not yet added among them,
# or the source folders where the tree is not a git checkout.
SOURCE_DIRS := base share pcfft sndblstr mouse chanmake platform decode tests bench fuzz tools
CXX_FILES = $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' 2>/dev/null | grep . || \
              find $(SOURCE_DIRS) -name '*.cpp' -o -name '*.h')

format:
	@sh tools/ensure-packages.sh clang-format
	clang-format -i $(CXX_FILES)

# Fails on any file that clang-format would change.
format-check:
	@sh tools/ensure-packages.sh clang-format
	clang-format --dry-run -Werror $(CXX_FILES)

# clang-tidy with the checked-in .clang-tidy over the program's own sources;
# the compiler's own warnings are the build's to report (with -Werror in CI).
LINT_SOURCES = $$(git ls-files 'base/*.cpp' 'share/*.cpp' 'pcfft/*.cpp' 'sndblstr/*.cpp' 'mouse/*.cpp' \
                 'chanmake/*.cpp' 'platform/*.cpp' 'decode/*.cpp')
lint: deps $(BUILD)/build.ninja
	@sh tools/ensure-packages.sh clang-tidy
	run-clang-tidy -quiet -p $(BUILD) -j $(JOBS) -extra-arg=-Wno-error $(LINT_SOURCES)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-bench $(BUILD)-fuzz
