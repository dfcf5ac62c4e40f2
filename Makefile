# README commands: make demo | test (and build, bench, figures, setup, ...)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
ARM64_BUILD ?= build-arm64
ARM64_SYSROOT ?= $(ARM64_BUILD)/sysroot
# The aarch64 run (qemu is some 45 times slower) leaves out the tests that go
# through many real photos, many engines or many tool runs for what the native
# run already checks: the code is the same, and the output digests compare the
# two builds on real frames; three CLI tests still start the arm64 tool.
# Extra ctest arguments in ARM64_CTEST_ARGS (for example -R Cli).
ARM64_CTEST_EXCLUDE ?= ^CaptureDetectTest\.|^LandmarkFitTest\.(CalibratedModelLandsOnRealFaces|FacesCutByTheFrameEdge|CaptureFitsAreNotBlendedWithThePreviousPhoto)$$|^PipelineTest\.TimingLinesCarryTheirAverages$$|^LandmarkModelTest\.IndexOutsideItsTableIsRefused$$|^SkinDetectTest\.FramesThatShrinkAndGrow$$|^api_fuzz_corpus$$|^CliTest\.(Compare|FacesIn|Malformed|Mask|OptionForms|PhotoInPreview|ProgressBar|ReadAndWrite|Video)|^ReshapePhotoTest\.CommandLineLevelsChangeThePhoto$$|^PreviewDetectTest\.RealClip|^FaceOrderTest\.GroupPhotosKeepTheTwoLargestWhateverTheThreads$$|^PreviewWorkerTest\.CreateAndDestroyInALoop$$
ARM64_CTEST_ARGS ?=
# Extra ctest arguments of the plain, ASan and TSan suites, e.g. a short run of
# the whole make test: make test CTEST_ARGS="-R CameraFaces".
CTEST_ARGS ?=
# Parallel compile and test jobs (make build JOBS=3); default: every core.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_PHOTO ?= /usr/share/doc/libdlib19.1/examples/faces/2008_001009.jpg
DEMO_OUT ?= $(BUILD)/demo

FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target; the interface target (api_fuzz) takes
# FUZZ_API_SECONDS, FUZZ_SECONDS unless set.
FUZZ_SECONDS ?= 120
FUZZ_API_SECONDS ?= $(FUZZ_SECONDS)
# Fuzzing processes sharing one corpus per target (a long local run: FUZZ_JOBS=12).
FUZZ_JOBS ?= 1
# Targets to run (empty: all of them), e.g. FUZZ_TARGETS="smooth_fuzz api_fuzz".
FUZZ_TARGETS ?=
# Compile definitions of the fuzz targets' own sources, e.g. a check that
# waits for a mend switched off: FUZZ_DEFINES=QRN_FUZZ_CHECK_LIGHTEN_BLEND_ENDS=0.
FUZZ_DEFINES ?=
# The short fuzz run of make test (when clang is installed): every kernel
# target for TEST_FUZZ_SECONDS, the interface target for TEST_FUZZ_API_SECONDS.
TEST_FUZZ_SECONDS ?= 12
TEST_FUZZ_API_SECONDS ?= 60
# The skipped tests of a build folder's last ctest run, with their reasons.
SKIPPED = $(CURDIR)/scripts/skipped_tests.sh
# make test's last lines: its verdict over every suite, then the fuzz run's.
VERDICT = $(CURDIR)/scripts/test_verdict.sh
TEST_FUZZ_LOG = $(BUILD)/test-fuzz.log
# The figures table (make figures): written here, copied into README.md.
FIGURES ?= docs/figures.md
# Cores the figures and the stage table run on (taskset -c LIST), e.g.
# BENCH_CPUS=4-10; empty: wherever the system puts them.
BENCH_CPUS ?=
BENCH_PIN = $(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS))

.PHONY: setup setup-arm64 build test test-asan test-tsan test-arm64 fuzz static-checks demo bench bench-stages figures clean

setup:
	./scripts/setup.sh

setup-arm64:
	./scripts/setup.sh arm64

# Tests and benchmarks on explicitly: a folder that make demo configured
# without them gets them now.
build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQRN_BUILD_TESTS=ON -DQRN_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# Every suite runs whatever the one before it gave (plain, ASan+UBSan, TSan,
# the short fuzz run); then the skipped tests of all three with their reasons
# (ctest counts a skipped test as passed), and last the verdict,
# "make test: N passed, M failed, K skipped", and the fuzz run's line.  A suite
# that did not build has no report and counts as one failed test.
test: setup
	@mkdir -p $(BUILD)
	@rm -f $(BUILD)/ctest-junit.xml $(ASAN_BUILD)/ctest-junit.xml $(TSAN_BUILD)/ctest-junit.xml $(TEST_FUZZ_LOG) $(TEST_FUZZ_LOG).status
	-$(MAKE) build && (cd $(BUILD) && ctest --output-on-failure --output-junit ctest-junit.xml -j $(JOBS) $(CTEST_ARGS)); \
	  s=$$?; $(SKIPPED) $(BUILD); exit $$s
	-$(MAKE) test-asan
	-$(MAKE) test-tsan
	@if command -v clang++ >/dev/null 2>&1; then \
	  { $(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) FUZZ_API_SECONDS=$(TEST_FUZZ_API_SECONDS); echo $$? > $(TEST_FUZZ_LOG).status; } 2>&1 | tee $(TEST_FUZZ_LOG); \
	else echo "fuzz: clang++ not installed, short fuzz run skipped" | tee $(TEST_FUZZ_LOG); echo 0 > $(TEST_FUZZ_LOG).status; fi
	@$(SKIPPED) $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
	@$(VERDICT) --fuzz $(TEST_FUZZ_LOG) "$$(cat $(TEST_FUZZ_LOG).status 2>/dev/null || echo 1)" $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# The suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_SANITIZE=ON -DQRN_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	(cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --output-junit ctest-junit.xml -j $(JOBS) $(CTEST_ARGS)); \
	  s=$$?; $(SKIPPED) $(ASAN_BUILD); exit $$s

# The threading tests (worker, teardown, engines side by side, thread
# manager and runners) under ThreadSanitizer; any report fails the test.
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_TSAN=ON -DQRN_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_threading_tests platform_tests
	(cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure --output-junit ctest-junit.xml -j $(JOBS) $(CTEST_ARGS)); \
	  s=$$?; $(SKIPPED) $(TSAN_BUILD); exit $$s

# The suite cross-built for aarch64 and run under qemu-user, against a private
# arm64 sysroot of Debian's packages (made once, then reused). The native
# build's output digests come first: the aarch64 outputs must match them.
test-arm64: build setup-arm64
	$(BUILD)/tests/pins_tests --gtest_filter='OutputDigestTest.*'
	./scripts/arm64-sysroot.sh $(ARM64_SYSROOT)
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_SYSROOT=$(abspath $(ARM64_SYSROOT)) -DCMAKE_BUILD_TYPE=Release -DQRN_BUILD_BENCH=OFF \
	  -DQRN_REFERENCE_DIR=$(abspath $(BUILD))/tests/output_reference
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	(cd $(ARM64_BUILD) && ctest --output-on-failure --output-junit ctest-junit.xml -j $(JOBS) -E '$(ARM64_CTEST_EXCLUDE)' $(ARM64_CTEST_ARGS)); \
	  s=$$?; $(SKIPPED) $(ARM64_BUILD); exit $$s

# Every fuzz target (the interface and each kernel family) under libFuzzer,
# ASan and UBSan, one after the other, for FUZZ_SECONDS each (FUZZ_API_SECONDS
# for the interface); one line of figures per target.
fuzz: setup
	@# A tree configured with another compiler would drop the options below.
	@grep -qs '^CMAKE_CXX_COMPILER:.*clang++' $(FUZZ_BUILD)/CMakeCache.txt || rm -rf $(FUZZ_BUILD)
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_SANITIZE=ON -DQRN_FUZZ=ON -DQRN_BUILD_BENCH=OFF \
	  -DQRN_FUZZ_DEFINES="$(FUZZ_DEFINES)"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $$(cat $(FUZZ_BUILD)/tests/fuzz/fuzz_targets.txt)
	./scripts/fuzz_all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_API_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# clang-tidy and cppcheck over src/ and platform/ (each skipped when not installed).
static-checks:
	JOBS=$(JOBS) ./scripts/static_checks.sh build-tidy

# Only what the demo needs is installed (scripts/setup.sh demo) and built: the
# library and the tool.  A fresh build folder is configured without the tests
# and benchmarks, whose packages make test installs; a configured one is kept.
demo:
	./scripts/setup.sh demo
	if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD); \
	else cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQRN_BUILD_TESTS=OFF -DQRN_BUILD_BENCH=OFF; fi
	cmake --build $(BUILD) -j $(JOBS) --target qrnfacebeauty qrnbeauty
	./scripts/demo.sh $(BUILD)/qrnbeauty "$(DEMO_PHOTO)" $(DEMO_OUT)

# The figures table, then the effect-stage table (docs/benchmarks.md).  The
# Google Benchmark binary, build/bench/qrn_bench, runs on its own.
bench: figures
	$(BENCH_PIN) $(BUILD)/bench/qrn_stage_table

# The README's figures: one run of qrn_figures written to $(FIGURES) and
# copied into README.md (scripts/figures.sh).
figures: build
	./scripts/figures.sh $(FIGURES) README.md $(BENCH_PIN) $(BUILD)/bench/qrn_figures \
	  --command "make figures$(if $(BENCH_CPUS), BENCH_CPUS=$(BENCH_CPUS))" \
	  --commit "$$(git describe --always --dirty 2>/dev/null || echo unknown)" \
	  $(if $(wildcard $(ARM64_BUILD)/libqrnfacebeauty.so),--library-arm64 $(ARM64_BUILD)/libqrnfacebeauty.so)

# The effect-stage table alone (stages, anchors, 1 against 7 cores, the
# preview frame call on 1 core).
bench-stages: build
	$(BENCH_PIN) $(BUILD)/bench/qrn_stage_table

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(ARM64_BUILD) $(FUZZ_BUILD) build-tidy
