# README commands: make setup | build | test | demo
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_PHOTO ?= /usr/share/doc/libdlib19.1/examples/faces/2008_001322.jpg
DEMO_OUT ?= $(BUILD)/demo

.PHONY: setup build test test-asan demo bench clean

setup:
	./scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

# The suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_SANITIZE=ON -DQRN_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

demo: build
	./scripts/demo.sh $(BUILD)/qrnbeauty "$(DEMO_PHOTO)" $(DEMO_OUT)

bench: build
	$(BUILD)/bench/qrn_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
