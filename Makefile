# Thin wrapper around the CMake presets of CMakePresets.json; every build lives under build*/
# (the release preset in build/, each other preset X in build-X/).
PROGRAM    ?= examples/hello.txt
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# Warnings are errors in CI. Always passed, so that a build directory configured once with
# CI=true does not keep it for later runs without.
ifeq ($(CI),true)
WERROR ?= ON
endif
WERROR ?= OFF
CONFIGURE_ARGS = -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR) $(CMAKE_ARGS)

# Seconds of fuzzing per target (make fuzz, fuzz-switch and fuzz-long).
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -max_len=4096 -timeout=20 -rss_limit_mb=4096 -dict=fuzz/instructions.dict \
  -print_final_stats=1
FUZZ_TARGETS = fuzz_engines fuzz_slices fuzz_analysis fuzz_history
# The switch dispatch changes the fast engine alone; fuzz_analysis runs only the plain one.
FUZZ_SWITCH_TARGETS = fuzz_engines fuzz_slices fuzz_history
# Where make fuzz-long keeps its corpora, crashes and log from run to run; make clean leaves it.
FUZZ_LONG_DIR ?= fuzz-long
PREFIX ?= /usr/local

# The profile tools have to match the Clang that instruments the coverage build.
LLVM_BIN      ?= /usr/lib/llvm-14/bin
LLVM_PROFDATA ?= $(firstword $(shell command -v llvm-profdata) $(LLVM_BIN)/llvm-profdata)
LLVM_COV      ?= $(firstword $(shell command -v llvm-cov) $(LLVM_BIN)/llvm-cov)

# The program's name as given, unexpanded ($(value)), in single quotes with each quote of its own
# written as '\'': a name with $, spaces, quotes or * reaches stackrun unchanged.
PROGRAM_ARG = '$(subst ','\'',$(value PROGRAM))'

.PHONY: deps-build deps-test all build run test test-asan test-switch fuzz fuzz-switch fuzz-long \
  bench bench-check bench-update coverage install package format clean web web-build test-web \
  pictures

all: build

# What the build and the tests need from Debian's packages, installed when missing (as root) or
# named in one line to install (otherwise); see tools/install-deps.sh.
deps-build:
	tools/install-deps.sh build
deps-test:
	tools/install-deps.sh test

build: deps-build
	cmake --preset release $(CONFIGURE_ARGS)
	cmake --build --preset release -j $(JOBS)

# The interpreter and its tools (tracer, checker, language server), without the tests; then the
# program. They stay in build/ until make install puts them on the PATH.
RUN_TARGETS = stackrun stackrun-trace stackrun-check stackrun-lsp stackrun-dap
run: deps-build
	cmake --preset release $(CONFIGURE_ARGS)
	cmake --build --preset release -j $(JOBS) --target $(RUN_TARGETS)
	build/stackrun $(PROGRAM_ARG)

test: deps-test
	$(MAKE) build
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan $(CONFIGURE_ARGS)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The whole suite on the fast engine with switch dispatch instead of computed goto.
test-switch:
	cmake --preset switch $(CONFIGURE_ARGS)
	cmake --build --preset switch -j $(JOBS)
	ctest --preset switch -j $(JOBS)

# Coverage-guided fuzz runs of FUZZ_SECONDS per target, one target after another, seeded from
# fuzz/corpus; each target's new inputs collect in build-fuzz/corpus/<target> and a crash is
# written as build-fuzz/<target>-crash-* (build-fuzz-switch/ for the switch dispatch).
fuzz: FUZZ_RUN = $(FUZZ_TARGETS)
fuzz-switch: FUZZ_RUN = $(FUZZ_SWITCH_TARGETS)
fuzz fuzz-switch:
	cmake --preset $@ $(CONFIGURE_ARGS)
	cmake --build --preset $@ -j $(JOBS)
	for target in $(FUZZ_RUN); do \
	  mkdir -p build-$@/corpus/$$target && \
	  build-$@/fuzz/$$target $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=build-$@/$$target- \
	    build-$@/corpus/$$target fuzz/corpus || exit 1; \
	done

# Every target at once for FUZZ_SECONDS on the corpora kept in FUZZ_LONG_DIR; appends the
# executions of each to FUZZ_LONG_DIR/runs.log (see fuzz/long_run.sh).
fuzz-long:
	cmake --preset fuzz $(CONFIGURE_ARGS)
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_FLAGS='$(FUZZ_FLAGS)' fuzz/long_run.sh build-fuzz $(FUZZ_LONG_DIR) $(FUZZ_SECONDS) \
	  $(FUZZ_TARGETS)

# Release build with the benchmarks, then the table of bench/run_bench.sh.
bench:
	cmake --preset bench $(CONFIGURE_ARGS)
	cmake --build --preset bench -j $(JOBS)
	bench/run_bench.sh build-bench

# The guard on speed: callgrind's host instructions per executed instruction of every bench
# workload on both engines, against the figures of bench/counts.tsv (bench/check_counts.py).
# Fails when one is more than 2% higher, a workload changed or one has no figure; skips, saying
# so, on a compiler other than the figures'. Only bench_run is built. bench-update measures
# anew and writes bench/counts.tsv and the table of docs/developers.md from it.
bench-check bench-update:
	cmake --preset bench $(CONFIGURE_ARGS)
	cmake --build --preset bench -j $(JOBS) --target bench_run
	bench/check_counts.py $(if $(filter bench-update,$@),--update) build-bench

# Source-based coverage of src/ over the whole suite. The test preset gives every process its
# own profile (LLVM_PROFILE_FILE with %p), so the runs of stackrun and stackrun-trace that the
# end-to-end tests start count too, and leaves out the valgrind runs: valgrind 3.19 stops on
# the instrumented binaries. A map, not a gate: no threshold. llvm-cov warns about "mismatched
# data" for inline functions that a binary carries without using them; the binaries that do
# use them supply their counts. The report goes to the terminal and build-coverage/coverage.txt.
COVERAGE_OBJECTS = build-coverage/stackrun build-coverage/stackrun-trace \
  build-coverage/tests/unit_tests build-coverage/tests/e2e_tests
coverage:
	cmake --preset coverage $(CONFIGURE_ARGS)
	cmake --build --preset coverage -j $(JOBS)
	rm -rf build-coverage/profiles
	ctest --preset coverage -j $(JOBS)
	$(LLVM_PROFDATA) merge -sparse -o build-coverage/coverage.profdata \
	  build-coverage/profiles/*.profraw
	$(LLVM_COV) report -instr-profile=build-coverage/coverage.profdata \
	  $(firstword $(COVERAGE_OBJECTS)) $(addprefix -object ,$(wordlist 2,99,$(COVERAGE_OBJECTS))) \
	  $(CURDIR)/src > build-coverage/coverage.txt
	cat build-coverage/coverage.txt

# Installs into PREFIX: binaries, manual pages, documentation, examples. PREFIX=$HOME/.local
# installs without root, into ~/.local/bin.
install: build
	cmake --install build --prefix "$(PREFIX)"

# A Debian package in build/.
package: build
	cpack --preset release

# The playground: the core built to WebAssembly with emscripten in build-web/, the page in
# build-web/site/, served on localhost (WEB_PORT); build-web/stackrun.js runs under node.
WEB_PORT ?= 8000
web: web-build
	node web/serve.mjs build-web/site $(WEB_PORT)

web-build:
	@command -v emcmake >/dev/null || { echo "emscripten is needed: apt-get install emscripten"; exit 1; }
	emcmake cmake -S web -B build-web $(CONFIGURE_ARGS)
	cmake --build build-web -j $(JOBS)

# The node build against the end-to-end table and the native binary, and the page in headless
# Chromium (build-web/native/); the page test saves build-web/screenshot.png.
test-web: web-build
	cmake -S web -B build-web/native -DSTACKRUN_WEB_BUILD=$(CURDIR)/build-web $(CONFIGURE_ARGS)
	cmake --build build-web/native -j $(JOBS)
	ctest --test-dir build-web/native -j $(JOBS) --output-on-failure

# Editor support (editors/): the VS Code extension, bundled and packaged into build-editors/
# with the modules editors/vscode/package-lock.json pins.
vsix:
	cd editors/vscode && npm ci
	mkdir -p build-editors
	cd editors/vscode && npm run package -- --out $(CURDIR)/build-editors/

# The grammar's tests (vscode-tmgrammar-test), the client's activation and package tests and its
# problem matcher on the built checker's output, the debug adapter's sessions with a client of
# the protocol (editors/vscode/test/dap, against the built stackrun-dap and stackrun), and the
# Vim files in a headless Neovim: the syntax file on the grammar's fixtures, file type detection
# and the Lua that starts the language server; the file type plugin and the compiler in Neovim
# and in Vim, with the built checker.
test-editors: build
	cd editors/vscode && npm ci
	cd editors/vscode && STACKRUN_CHECK=$(CURDIR)/build/stackrun-check \
	  STACKRUN_DAP=$(CURDIR)/build/stackrun-dap STACKRUN=$(CURDIR)/build/stackrun npm test
	STACKRUN_LSP=$(CURDIR)/build/stackrun-lsp STACKRUN_CHECK=$(CURDIR)/build/stackrun-check \
	  editors/vim/test/run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-*

# The pictures of docs/pictures/, drawn anew from runs of their programs (tests/pictures.cpp);
# the unit tests fail while the committed ones differ.
pictures: deps-build
	cmake --preset release $(CONFIGURE_ARGS)
	cmake --build --preset release -j $(JOBS) --target stackrun-pictures
	mkdir -p docs/pictures
	build/tests/stackrun-pictures docs/pictures
