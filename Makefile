# Two commands do everything on a fresh Debian 12 machine: `make demo` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# Jobs: one per core, but no more than the available memory holds at about
# 2 GB per compiler (the heaviest units peak near that), so a laptop with few
# gigabytes per core does not run out of memory. JOBS=N overrides.
CORES := $(shell nproc)
MEM_GB := $(shell awk '/^MemAvailable:/ { print int($$2 / 1048576) }' /proc/meminfo)
AUTO_JOBS := $(shell c=$(CORES); m=$$(( $(MEM_GB) / 2 )); [ $$m -lt 1 ] && m=1; [ $$m -lt $$c ] && c=$$m; echo $$c)
ifeq ($(origin JOBS),undefined)
JOBS := $(AUTO_JOBS)
JOBS_NOTE := make: $(JOBS) jobs ($(CORES) cores, $(MEM_GB) GB available at about 2 GB per job; JOBS=N overrides)
else
JOBS_NOTE := make: $(JOBS) jobs (from JOBS)
endif
SANITIZE_DIR ?= build-sanitize
PYTHON := /usr/bin/python3
export PYTHONPATH := $(CURDIR)/$(BUILD_DIR)/python$(if $(PYTHONPATH),:$(PYTHONPATH))

.PHONY: deps configure build demo test test-sanitize fuzz bench clean

deps:
	@bash scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	@echo "$(JOBS_NOTE)"
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	$(PYTHON) examples/demo.py
	$(BUILD_DIR)/examples/chain_demo
	$(BUILD_DIR)/examples/falling_stack
	$(BUILD_DIR)/examples/load_kvx_scene
	$(BUILD_DIR)/examples/sensors_demo
	$(BUILD_DIR)/examples/actuator_demo

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(PYTHON) -m pytest -q python/tests

# The C++ and Python suites built with AddressSanitizer and UBSan in their own
# build folder. The interpreter is not instrumented, so the sanitizer runtime is
# preloaded for the extension module, and the C++ runtime with it: the
# sanitizer looks up the real exception-throwing routine when it starts, and
# the interpreter alone does not load it (without it every C++ exception
# aborts). The leak check is off for Python: the interpreter keeps objects
# alive until exit by design.
test-sanitize: deps
	@echo "$(JOBS_NOTE)"
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DKAVELUNE_SANITIZE=ON -DKAVELUNE_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=$(SANITIZE_ASAN) UBSAN_OPTIONS=$(SANITIZE_UBSAN) \
	  ctest --output-on-failure -j $(JOBS)
	PYTHONPATH=$(CURDIR)/$(SANITIZE_DIR)/python LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libstdc++.so)" \
	  ASAN_OPTIONS=$(SANITIZE_ASAN):detect_leaks=0 UBSAN_OPTIONS=$(SANITIZE_UBSAN) \
	  $(PYTHON) -m pytest -q python/tests
SANITIZE_ASAN := abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1
SANITIZE_UBSAN := print_stacktrace=1:halt_on_error=1

# Every reader under libFuzzer with ASan + UBSan, in its own build folder
# (fuzz/run.sh says how). FUZZ_SECONDS per target, default 60; not part of
# `make test`. Crashes land in fuzz/crashes/<target>/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@echo "$(JOBS_NOTE)"
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKAVELUNE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
	  -DKAVELUNE_BUILD_TESTS=OFF -DKAVELUNE_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh $(FUZZ_DIR)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
