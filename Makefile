# Two commands do everything on a fresh Debian 12 machine: `make demo` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PYTHON := /usr/bin/python3
export PYTHONPATH := $(CURDIR)/$(BUILD_DIR)/python$(if $(PYTHONPATH),:$(PYTHONPATH))

.PHONY: deps configure build demo test bench clean

deps:
	@bash scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	$(PYTHON) examples/demo.py
	$(BUILD_DIR)/examples/chain_demo
	$(BUILD_DIR)/examples/falling_stack
	$(BUILD_DIR)/examples/load_kvx_scene

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(PYTHON) -m pytest -q python/tests

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
