# Cartly: every set-up step is here, so that a fresh Debian machine needs only `make run`
# or `make test`.
BUILD      ?= build
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
ARGS       ?=
FUZZ_SECONDS ?= 30

CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run check test test-main test-mealie test-tsan fuzz bench screenshots package clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/cartly $(ARGS)

# Everything CI runs: the main build and its tests, the ThreadSanitizer run and the fuzzers.
test: build test-main test-tsan fuzz

# The everyday loop: the main build and its tests only.
check: build test-main

test-main: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --no-tests=error
	@bash tests/real_mealie/skipped $(BUILD)

# Only the tests against real Mealie servers (label "mealie"), each server
# started once for the run and stopped at its end.
test-mealie: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --no-tests=error -L mealie
	@bash tests/real_mealie/skipped $(BUILD)

# The threaded engine and store tests again, under ThreadSanitizer. Built with
# clang, whose thread-safety analysis checks the lock annotations of every
# engine library at the same time.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCARTLY_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest -j $(JOBS) --output-on-failure -L tsan --no-tests=ignore

# libFuzzer targets (clang), each run for FUZZ_SECONDS.
fuzz: deps
	CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCARTLY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@set -e; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS)s"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$(basename $$f); \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$(basename $$f) $$( [ -d fuzz/seeds/$$(basename $$f) ] && echo fuzz/seeds/$$(basename $$f) ); \
	done

# The benchmarks and their baselines (Google Benchmark, SQLite) are configured
# only here; a later plain build keeps them configured but does not build them.
bench: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DCARTLY_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target benches
	@bash bench/run-all $(BUILD)

screenshots: build
	@bash scripts/screenshots $(BUILD)

# The Debian package (cartly_<version>_amd64.deb in $(BUILD)), made by cpack
# from the main build: no second build.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
