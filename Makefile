# make run    decode a file (default: the bundled sample) to WAV and print its format;
#             needs only a compiler, CMake and Ninja, and builds no tests
# make test   every test: native, armhf under qemu-arm (twice: on a core with
#             NEON and on one without), with ASan+UBSan, and a 32-bit x86
#             build with ASan+UBSan (size arithmetic that wraps only on 32-bit
#             targets); every build replays the fuzz corpora; and the
#             many-threads test under ThreadSanitizer; and unoptimised (Debug)
#             builds of the library and tools, native and armhf, must compile
# make bench  the plug-in against libavcodec, stream memory, micro-benchmarks,
#             then the armhf table (make bench-armhf)
# make bench-armhf  instructions per sample of our decoder and libavcodec's,
#             both built for armhf, counted under qemu-arm (ours decoding
#             only and as a host plays it), then the whole runs' cycles in
#             LLVM's Cortex-A9 and Cortex-A57 models (JOBS runs at once)
# make fuzz   every fuzz target at once for FUZZ_SECONDS seconds (default 60)
#             with FUZZ_JOBS child processes in all (default: every core);
#             new coverage is merged into the kept corpora (fuzz/README.md)
# make fuzz-coverage  the kept corpora replayed under source-based coverage:
#             per file of src/, the lines and branches no input reaches
# make test-tools    the checks of the benchmark tools (armhf cycle model)
# make format        reformat the tree with .clang-format
# make format-check  fail, naming the files, where the tree differs from it
# make lint   clang-tidy (.clang-tidy) and cppcheck over src/, tools/ and
#             zelk/; make test ends with format-check and lint
#
# They first install the missing Debian packages they need (as root); test
# and bench also make the fixtures. Every build is a CMake preset
# (CMakePresets.json, cmake --list-presets); the targets here are thin calls
# of them, and JOBS=N sets the parallel build and test jobs. Warnings in the
# project's own code are errors in the test and benchmark builds (CI runs
# make test); make run leaves them warnings for a newcomer's compiler.

JOBS   ?= $(shell nproc)
FILE   ?= fixtures/sample.m4a
OUT    ?= build/$(basename $(notdir $(FILE))).wav

BENCH_FILES := build/bench-files
ARMHF_BENCH_FILES ?= music-16-44k sndfile-16-44k music-24-96k upsampled-24-96k music-5.1-16-44k silence-16-44k noise-16-44k
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell nproc)

.PHONY: all deps deps-run fixtures build build-armhf build-debug build-asan build-i386 build-tsan test test-native test-armhf test-armhf-noneon test-asan test-i386 test-tsan test-tools run clean bench bench-armhf fuzz fuzz-coverage format format-check lint

all: build

deps:
	@scripts/install-deps.sh

deps-run:
	@scripts/install-deps.sh run

# The fixtures are outputs of the native build (cmake/Fixtures.cmake), which
# every test build reads; made here first, alone, so that no other build in
# that folder runs at the same time (make -j).
fixtures: deps
	cmake --preset native >/dev/null
	cmake --build --preset fixtures -j$(JOBS)

build: fixtures
	cmake --build --preset native -j$(JOBS)

# The tests are listed (discovered under qemu) here, once: the NEON and
# no-NEON runs share the lists, and two runs that started together (make -j)
# would both find them stale and write them at once, losing or doubling
# tests.
build-armhf: deps
	cmake --preset armhf >/dev/null
	cmake --build --preset armhf -j$(JOBS)
	ctest --preset armhf -N >/dev/null

# Debug builds are not tested, only built: the kernels' asm holds nearly
# every register, which an unoptimised build or a frame pointer can leave
# too few of (src/alac/CMakeLists.txt builds those sources optimised).
build-debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j$(JOBS)
	cmake --preset armhf-debug >/dev/null
	cmake --build --preset armhf-debug -j$(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(JOBS)

build-i386: deps
	cmake --preset i386 >/dev/null
	cmake --build --preset i386 -j$(JOBS)

build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j$(JOBS)

test-native: build
	ctest --preset native -j$(JOBS)

test-armhf: fixtures build-armhf
	ctest --preset armhf -j$(JOBS)

# The same armhf binaries on an emulated Cortex-R5F, whose hardware
# capabilities have no NEON: the library must then choose its kernels
# without NEON (the A32 level), and these runs check them and that no NEON
# instruction runs (qemu's default core has NEON).
test-armhf-noneon: fixtures build-armhf
	ctest --preset armhf-noneon -j$(JOBS)

test-asan: fixtures build-asan
	ctest --preset asan -j$(JOBS)

test-i386: fixtures build-i386
	ctest --preset i386 -j$(JOBS)

test-tsan: fixtures build-tsan
	ctest --preset tsan -j$(JOBS)

# The style and lint checks come last, so that a file laid out otherwise
# or a new finding still lets every suite run and report.
# The armhf cycle estimate's own checks: blocks llvm-mca 16 has refused or
# crashed on must still be costed by each core's own model.
test-tools: deps
	python3 bench/armhf-run-cycles-test.py

test: test-native test-armhf test-armhf-noneon test-asan test-i386 test-tsan test-tools build-debug
	@$(MAKE) --no-print-directory format-check lint
	@echo "make test: native, armhf (qemu-arm, with and without NEON), ASan+UBSan, i386 ASan+UBSan and ThreadSanitizer builds and the benchmark tools' checks all passed, the Debug builds compile; format and lint clean"

format: deps
	@scripts/format.sh $(JOBS)

format-check: deps
	@scripts/format.sh --check $(JOBS)

# Only configured, not built: the compile commands are what lint reads.
lint: deps
	cmake --preset native >/dev/null
	cmake --preset armhf >/dev/null
	@scripts/lint.sh build build/armhf $(JOBS)

# libFuzzer (clang) with ASan+UBSan (gen: UBSan); findings in build/libfuzzer/fuzz-findings/
# (a folder of its own: build/fuzz belongs to the native build).
fuzz: deps
	@scripts/install-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_BUILD=$(CURDIR)/build/libfuzzer scripts/fuzz.sh

fuzz-coverage:
	JOBS=$(JOBS) scripts/fuzz-coverage.sh

# The plug-in and alacdec only, in a folder of their own without the tests.
run: deps-run
	@[ -f "$(FILE)" ] || { echo "make run: no such file: $(FILE)" >&2; exit 1; }
	cmake --preset run >/dev/null
	cmake --build --preset run -j$(JOBS)
	build/run/tools/alacdec --info "$(FILE)"
	build/run/tools/alacdec "$(FILE)" -o "$(OUT)"
	@echo "make run: wrote $(OUT)"

# Release build at -O2, the plug-in's own flags; benchmark files in
# build/bench-files; the fragment benchmark reads a fixture.
bench: deps fixtures
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j$(JOBS)
	sh bench/make-bench-files.sh $(BENCH_FILES)
	build/bench-release/bench/zelkalac_bench
	build/bench-release/bench/zelkalac_memory
	build/bench-release/bench/zelkalac_microbench
	build/bench-release/bench/zelkalac_fragments
	@$(MAKE) --no-print-directory bench-armhf

# The same release flags cross-built for armhf; libavcodec for armhf comes
# from Debian's armhf architecture (installed here, not by make test).
bench-armhf: deps
	@scripts/install-deps.sh armhf-bench
	python3 bench/armhf-run-cycles-test.py
	cmake --preset bench-armhf >/dev/null
	cmake --build --preset bench-armhf -j$(JOBS)
	sh bench/make-bench-files.sh $(BENCH_FILES)
	JOBS=$(JOBS) bench/armhf-table.sh build/bench-armhf/bench/zelkalac_decode_count $(patsubst %,$(BENCH_FILES)/%.m4a,$(ARMHF_BENCH_FILES))

# Everything generated: builds, fixtures, benchmark files.
clean:
	rm -rf build
