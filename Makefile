# The README's commands. Each one sets everything up first (missing Debian packages, configure, build), so that
# it works the same on a fresh machine and on a developer's.
#
#   make run     build and start the tool
#   make test    the whole suite three ways: the fuzz build's bounded fuzzer runs, the whole suite built with
#                AddressSanitizer, LeakSanitizer and UBSan, and the normal build's suite
#   make bench   the benchmarks: the engine beside its peers, then the actions through the window
#   make fuzz    the fuzzers for longer (FUZZ_SECONDS each)
#   make package the Debian package velmora_<version>_<arch>.deb, in $(BUILD)
BUILD        ?= build
FUZZ_BUILD   ?= $(BUILD)-fuzz
ASAN_BUILD   ?= $(BUILD)-asan
BENCH_BUILD  ?= $(BUILD)-bench
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 600
CMAKE_ARGS   ?=

# The fuzz build: clang with libFuzzer's coverage and the sanitizers on every library the fuzzers reach.
FUZZ_CMAKE_ARGS = -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_GUI=OFF -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON \
                  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

.PHONY: all deps configure build run test bench fuzz fuzz-build asan-build install package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/velmora

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja $(FUZZ_CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

asan-build: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DVELMORA_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The normal build's suite last, so that its summary is the last thing printed.
test: build fuzz-build asan-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bin/velmora-bench
	QT_QPA_PLATFORM=offscreen $(BENCH_BUILD)/bin/velmora-form-bench

install: build
	cmake --install $(BUILD)

package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
