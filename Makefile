# make run    decode a file (default: the bundled sample) to WAV and print its format;
#             needs only a compiler, CMake and Ninja, and builds no tests
# make test   every test: native, armhf under qemu-arm (twice: on a core with
#             NEON and on one without), with ASan+UBSan, and a 32-bit x86
#             build with ASan+UBSan (size arithmetic that wraps only on 32-bit
#             targets); every build replays the fuzz corpora; and the
#             many-threads test under ThreadSanitizer
# make bench  the plug-in against libavcodec, stream memory, micro-benchmarks,
#             then the armhf table (make bench-armhf)
# make bench-armhf  instructions per sample of our decoder and libavcodec's,
#             both built for armhf, counted under qemu-arm (ours decoding
#             only and as a host plays it)
# make fuzz   every fuzz target at once for FUZZ_SECONDS seconds (default 60)
#             with FUZZ_JOBS child processes in all (default: every core);
#             new coverage is merged into the kept corpora (fuzz/README.md)
# make fuzz-coverage  the kept corpora replayed under source-based coverage:
#             per file of src/, the lines and branches no input reaches
# make format        reformat the tree with .clang-format
# make format-check  fail, naming the files, where the tree differs from it
# make lint   clang-tidy (.clang-tidy) and cppcheck over src/, tools/ and
#             zelk/; make test ends with format-check and lint
#
# They first install the missing Debian packages they need (as root); test
# and bench also make the fixtures.

JOBS   ?= $(shell nproc)
FILE   ?= fixtures/sample.m4a
OUT    ?= build/$(basename $(notdir $(FILE))).wav

NATIVE := build
RUN    := build/run
ARMHF  := build/armhf
ARMHF_NO_NEON_CPU := cortex-r5f
ASAN   := build/asan
BENCH  := build/bench-release
BENCH_ARMHF := build/bench-armhf
BENCH_FILES := build/bench-files
ARMHF_BENCH_FILES ?= music-16-44k sndfile-16-44k music-24-96k music-5.1-16-44k silence-16-44k noise-16-44k
I386   := build/i386
TSAN   := build/tsan
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell nproc)

CTEST_FLAGS := -j$(JOBS) --output-on-failure --no-tests=error

# Warnings in the project's own code are errors in the builds made here
# (make test, CI); make run leaves them warnings for a newcomer's compiler.
WERROR ?= ON

# configure DIR [cmake options...]: Ninja for a new folder, whatever a
# folder was made with otherwise.
define configure
	@if [ -f $(1)/CMakeCache.txt ]; then cmake -S . -B $(1) -DZELKALAC_WERROR=$(WERROR) $(2) >/dev/null; \
	 else cmake -S . -B $(1) -G Ninja -DZELKALAC_WERROR=$(WERROR) $(2) >/dev/null; fi
endef

.PHONY: all deps deps-run fixtures build build-armhf build-asan build-i386 build-tsan test test-native test-armhf test-armhf-noneon test-asan test-i386 test-tsan run clean bench bench-armhf fuzz fuzz-coverage format format-check lint

all: build

deps:
	@scripts/install-deps.sh

deps-run:
	@scripts/install-deps.sh run

fixtures: deps
	@scripts/make-fixtures.sh

build: deps
	$(call configure,$(NATIVE))
	cmake --build $(NATIVE) -j$(JOBS)

# The tests are listed (discovered under qemu) here, once: the NEON and
# no-NEON runs share the lists, and two runs that started together (make -j)
# would both find them stale and write them at once, losing or doubling
# tests.
build-armhf: deps
	$(call configure,$(ARMHF),-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/armhf-toolchain.cmake)
	cmake --build $(ARMHF) -j$(JOBS)
	ctest --test-dir $(ARMHF) -N >/dev/null

build-asan: deps
	$(call configure,$(ASAN),-DZELKALAC_SANITIZE=address$(,)undefined)
	cmake --build $(ASAN) -j$(JOBS)

build-i386: deps
	$(call configure,$(I386),-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/i386.cmake)
	cmake --build $(I386) -j$(JOBS)

# Only what the threads test needs: races show where threads meet, and the
# other suites run one thread.
build-tsan: deps
	$(call configure,$(TSAN),-DZELKALAC_SANITIZE=thread)
	cmake --build $(TSAN) -j$(JOBS) --target thread_tests

test-native: fixtures build
	ctest --test-dir $(NATIVE) $(CTEST_FLAGS)

test-armhf: fixtures build-armhf
	ctest --test-dir $(ARMHF) $(CTEST_FLAGS)

# The same armhf binaries on an emulated Cortex-R5F, whose hardware
# capabilities have no NEON: the library must then choose its portable
# kernels, and these runs check them (qemu's default core has NEON).
test-armhf-noneon: fixtures build-armhf
	QEMU_CPU=$(ARMHF_NO_NEON_CPU) ctest --test-dir $(ARMHF) $(CTEST_FLAGS)

test-asan: fixtures build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN) $(CTEST_FLAGS)

test-i386: fixtures build-i386
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(I386) $(CTEST_FLAGS)

test-tsan: fixtures build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN) $(CTEST_FLAGS) -R '^Threads\.'

# The style and lint checks come last, so that a file laid out otherwise
# or a new finding still lets every suite run and report.
test: test-native test-armhf test-armhf-noneon test-asan test-i386 test-tsan
	@$(MAKE) --no-print-directory format-check lint
	@echo "make test: native, armhf (qemu-arm, with and without NEON), ASan+UBSan, i386 ASan+UBSan and ThreadSanitizer builds all passed; format and lint clean"

format: deps
	@scripts/format.sh $(JOBS)

format-check: deps
	@scripts/format.sh --check $(JOBS)

# Only configured, not built: the compile commands are what lint reads.
lint: deps
	$(call configure,$(NATIVE))
	$(call configure,$(ARMHF),-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/armhf-toolchain.cmake)
	@scripts/lint.sh $(NATIVE) $(ARMHF) $(JOBS)

# libFuzzer (clang) with ASan+UBSan; findings in build/libfuzzer/fuzz-findings/
# (a folder of its own: build/fuzz belongs to the native build).
fuzz: deps
	@scripts/install-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_BUILD=$(CURDIR)/build/libfuzzer scripts/fuzz.sh

fuzz-coverage:
	JOBS=$(JOBS) scripts/fuzz-coverage.sh

# The plug-in and alacdec only, in a folder of their own without the tests.
run: deps-run
	@[ -f "$(FILE)" ] || { echo "make run: no such file: $(FILE)" >&2; exit 1; }
	$(call configure,$(RUN),-DBUILD_TESTING=OFF -DZELKALAC_WERROR=OFF)
	cmake --build $(RUN) -j$(JOBS) --target alacdec
	$(RUN)/tools/alacdec --info "$(FILE)"
	$(RUN)/tools/alacdec "$(FILE)" -o "$(OUT)"
	@echo "make run: wrote $(OUT)"

# Release build at -O2, the plug-in's own flags; benchmark files in build/bench-files.
bench: deps
	$(call configure,$(BENCH),-DZELKALAC_BENCH=ON -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG")
	cmake --build $(BENCH) -j$(JOBS) --target zelkalac zelkalac_bench zelkalac_memory zelkalac_microbench zelkalac_fragments
	sh bench/make-bench-files.sh $(BENCH_FILES)
	$(BENCH)/bench/zelkalac_bench
	$(BENCH)/bench/zelkalac_memory
	$(BENCH)/bench/zelkalac_microbench
	$(BENCH)/bench/zelkalac_fragments
	@$(MAKE) --no-print-directory bench-armhf

# The same release flags cross-built for armhf; libavcodec for armhf comes
# from Debian's armhf architecture (installed here, not by make test).
bench-armhf: deps
	@scripts/install-deps.sh armhf-bench
	$(call configure,$(BENCH_ARMHF),-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/armhf-toolchain.cmake -DZELKALAC_BENCH=ON -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG")
	cmake --build $(BENCH_ARMHF) -j$(JOBS) --target zelkalac_decode_count
	sh bench/make-bench-files.sh $(BENCH_FILES)
	bench/armhf-table.sh $(BENCH_ARMHF)/bench/zelkalac_decode_count $(patsubst %,$(BENCH_FILES)/%.m4a,$(ARMHF_BENCH_FILES))

# Everything generated: builds, fixtures, benchmark files.
clean:
	rm -rf build

, := ,
