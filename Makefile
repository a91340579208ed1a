# Kovi — top-level commands. `make run` and `make test` do the whole set-up.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
STAMP := $(BUILD_DIR)/.deps-installed

PREFIX ?= /usr/local

.PHONY: all deps configure build run test bench install fuzz asan tsan clean

all: build

$(STAMP): scripts/install-deps
	bash scripts/install-deps
	@mkdir -p $(BUILD_DIR) && touch $(STAMP)

deps: $(STAMP)

$(BUILD_DIR)/build.ninja: $(STAMP) CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	bash scripts/run-kovi $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Installs into $(PREFIX) (`make install PREFIX=$HOME/.local` needs no root).
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The libFuzzer targets of fuzz/, built with clang and sanitizers in a build
# of their own, each run for SECONDS on its corpus (FUZZ_PARALLEL at a time).
FUZZ_BUILD_DIR ?= build-fuzz
SECONDS ?= 30
FUZZ_PARALLEL ?= 2
fuzz: $(STAMP)
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DKOVI_FUZZ=ON
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	bash fuzz/run-fuzzers $(FUZZ_BUILD_DIR) $(SECONDS) $(FUZZ_PARALLEL)

# The suites of importing, quitting, sync and analysis built and run under
# AddressSanitizer (with the undefined-behaviour checks) or ThreadSanitizer,
# each in a build folder of its own: build-asan/, build-tsan/. A sanitizer
# build gets no ccache hits from the plain one, so it builds only the test
# binaries it runs. SANITIZE_TESTS is the CTest regular expression of the
# tests run, SANITIZE_REPEAT how many times each runs (it stops at the first
# failure).
SANITIZE_JOBS ?= 6
SANITIZE_TARGETS ?= kovi_app_tests kovi_ingest_tests kovi_sync_tests kovi_analysis_tests
SANITIZE_TESTS ?= ^(app\.(Quit|WindowImport|SyncWiring|SyncSettings|AnalysisWiring|StoreWiring)|ingest|sync|analysis)\.
SANITIZE_REPEAT ?= 1
asan tsan: $(STAMP)
	cmake -S . -B build-$@ -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVI_SANITIZE=$(if $(filter asan,$@),address,thread)
	cmake --build build-$@ -j $(SANITIZE_JOBS) --target $(SANITIZE_TARGETS)
	bash scripts/run-sanitized $@ build-$@ '$(SANITIZE_TESTS)' $(SANITIZE_REPEAT) $(SANITIZE_JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kovi_benchmarks
	@echo "Benchmarks are in $(BUILD_DIR)/bench/"

clean:
	rm -rf $(BUILD_DIR)
