# Entry points for a newcomer on a fresh machine. Each target installs what it
# needs first (tools/ensure-deps.sh; emu/ dependencies with npm ci).
#   make run    build everything and run the firmware on the virtual board: the
#               interactive bench when standard input is a terminal, otherwise
#               (CI, a pipe) a scripted demonstration
#   make test   build both targets and run every test
#   make build  build both targets, no tests
#   make test-fuzz  the serial interpreter's fuzz target for a minute (FUZZ_SECONDS)

SHELL := /bin/bash
RUN_ARGS ?= --seconds 6 --signal 10e6 --trace lcd
INTERACTIVE_ARGS ?= --signal 10e6

.PHONY: all build run test deps host host-asan host-fuzz rp2040 emu-deps test-host test-asan test-image test-emu test-fuzz bench clean

all: build

deps:
	@bash tools/ensure-deps.sh

host: deps
	cmake --preset host >/dev/null
	cmake --build --preset host

host-asan: deps
	cmake --preset host-asan >/dev/null
	cmake --build --preset host-asan

host-fuzz: deps
	cmake --preset host-fuzz >/dev/null
	cmake --build --preset host-fuzz --target serial_fuzz

rp2040: deps
	cmake --preset rp2040 >/dev/null
	cmake --build --preset rp2040

build: host rp2040

run: build
	@if [ -t 0 ] && [ -t 1 ]; then \
	  build/host/counter-sim --interactive $(INTERACTIVE_ARGS); \
	else \
	  build/host/counter-sim $(RUN_ARGS); \
	fi

emu-deps:
	@if [ -f emu/package.json ]; then cd emu && { [ -d node_modules ] || npm ci --no-audit --no-fund; }; fi

test-host: host
	ctest --preset host

test-asan: host-asan
	ctest --preset host-asan

test-image: host rp2040
	@if [ -f tests/image/check-image.sh ]; then bash tests/image/check-image.sh build/rp2040; fi

test-emu: host rp2040 emu-deps
	@if [ -f emu/package.json ]; then cd emu && npm test; fi

# The serial interpreter's fuzz target for FUZZ_SECONDS from the committed
# seed corpus of real commands; new inputs go to a corpus inside build/.
FUZZ_SECONDS ?= 60
test-fuzz: host-fuzz
	mkdir -p build/host-fuzz/corpus
	build/host-fuzz/tests/fuzz/serial_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=512 -print_final_stats=1 \
	    -artifact_prefix=build/host-fuzz/ build/host-fuzz/corpus tests/fuzz/corpus

test: build host-asan
	$(MAKE) --no-print-directory test-host test-asan test-image test-emu test-fuzz

bench: host rp2040 emu-deps
	@bash tools/bench.sh

clean:
	rm -rf build
