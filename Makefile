# Thin wrapper around CMake; every build lives under build*/.
BUILD      ?= build
PROGRAM    ?= examples/hello.txt
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# CI builds treat warnings as errors.
ifeq ($(CI),true)
CMAKE_ARGS += -DSTACKRUN_WERROR=ON
endif
FUZZ_SECONDS ?= 60

.PHONY: all build run test test-asan fuzz bench install package format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/stackrun $(PROGRAM)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTACKRUN_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# A coverage-guided fuzz run of FUZZ_SECONDS; new inputs collect in build-fuzz/corpus.
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTACKRUN_FUZZ=ON -DSTACKRUN_TESTS=OFF $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_run
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/fuzz_run -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=20 \
	  -rss_limit_mb=4096 -dict=fuzz/instructions.dict -print_final_stats=1 \
	  build-fuzz/corpus fuzz/corpus

# Release build with the benchmarks, then the table of bench/run_bench.sh.
bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSTACKRUN_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	bench/run_bench.sh $(BUILD)

# Installs into PREFIX (default /usr/local): binaries, manual pages, documentation, examples.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-*
