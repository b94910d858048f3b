# The two set-up commands: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run test unit-tests page-tests bench clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/lumenveil --web

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR)

bench: build
	@bash bench/run.sh $(BUILD_DIR)/lumenveil
	@node bench/page_frames.mjs

clean:
	rm -rf $(BUILD_DIR) frontend/dist
