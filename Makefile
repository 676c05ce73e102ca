# The one front door: make bootstrap | build | test | demo | cups-demo | bench | install | clean
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN   = cmake -G Ninja -S . -DORV_WERROR=ON

.PHONY: all bootstrap configure build asan test demo cups-demo bench fuzz install clean

all: build

bootstrap:
	@./scripts/bootstrap.sh

$(BUILD)/build.ninja:
	$(CMAKE_GEN) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	$(CMAKE_GEN) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan: bootstrap $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Both builds, the whole suite; fails on any failure.
test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The programs, libraries and deliverables under PREFIX/lib/orv, orv,
# printer-sim and make-drawing in PREFIX/bin, the man page and bash completion.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

demo: build
	@./scripts/demo.sh $(BUILD)

# Printing from CUPS through a private cupsd (needs root).
cups-demo: build
	@./scripts/cups_demo.sh $(BUILD)

bench: bootstrap
	@./scripts/bench_tools.sh
	$(CMAKE_GEN) -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bin/*_bench; do [ -x "$$b" ] && "$$b" || true; done
	@./scripts/print_path_bench.sh build-bench

# The libFuzzer targets, built with clang, each run FUZZ_SECONDS over its corpus.
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	@./scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz
