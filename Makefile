# README commands: make setup | build | test | demo
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_PHOTO ?= /usr/share/doc/libdlib19.1/examples/faces/2008_001322.jpg
DEMO_OUT ?= $(BUILD)/demo

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
# The short fuzz run of make test (when clang is installed).
TEST_FUZZ_SECONDS ?= 60

.PHONY: setup build test test-asan test-tsan fuzz static-checks demo bench clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-tsan
	if command -v clang++ >/dev/null 2>&1; then $(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS); \
	else echo "fuzz: clang++ not installed, short fuzz run skipped"; fi

# The suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_SANITIZE=ON -DQRN_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The threading tests (worker, teardown, engines side by side, thread
# manager and runners) under ThreadSanitizer; any report fails the test.
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_TSAN=ON -DQRN_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_threading_tests platform_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS)

# The interface fuzz target under libFuzzer, ASan and UBSan, for FUZZ_SECONDS.
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_SANITIZE=ON -DQRN_FUZZ=ON -DQRN_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target api_fuzz
	./scripts/fuzz.sh $(FUZZ_BUILD)/tests/fuzz/api_fuzz $(FUZZ_SECONDS) $(FUZZ_BUILD)/fuzz-run

# clang-tidy and cppcheck over src/ and platform/ (each skipped when not installed).
static-checks:
	JOBS=$(JOBS) ./scripts/static_checks.sh build-tidy

demo: build
	./scripts/demo.sh $(BUILD)/qrnbeauty "$(DEMO_PHOTO)" $(DEMO_OUT)

bench: build
	$(BUILD)/bench/qrn_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) build-tidy
