# Makefile: the radio's everyday commands. Each installs what is missing first (scripts/setup).
#
#   make run     build the radio and its tools (fsinspect, codeplug, lipexi), boot the radio in real time
#                in its normal start (serial ports on pseudo-terminals); its flash lives in ./state
#   make console as make run, in the test start: the command console on this terminal
#   make test    build (g++, warnings as errors) and run every test
#   make asan    build and run every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   make fuzz    build the fuzz targets (clang 14), replay each corpus, fuzz each for 10 s
#   make bench   build and run the benchmarks
#   make clean   remove build/ (the radio's ./state stays)
#
# Builds use every core (JOBS=N to change it) and ccache in its default folder. Each preset of
# CMakePresets.json builds in build/PRESET; lwIP's source is fetched into build/deps.

SHELL := /bin/bash
JOBS ?= $(shell nproc)
RADIO_ARGS ?=
export TZ := UTC
# ccache hashes paths relative to the checkout, so a clone in another folder (CI's) reuses what
# this machine compiled before.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.NOTPARALLEL:
.PHONY: run console test asan fuzz bench clean setup

setup:
	@bash scripts/setup

# A build tree is configured once; afterwards the build itself configures again when a
# CMakeLists.txt changes, and a change of the presets configures afresh.
build/%/build.ninja: CMakePresets.json | setup
	cmake --preset $*
	@touch $@

run: setup build/default/build.ninja
	cmake --build build/default -j $(JOBS) --target radio fsinspect codeplug_tool lipexi
	build/default/sim/radio $(RADIO_ARGS)

console: setup build/default/build.ninja
	cmake --build build/default -j $(JOBS) --target radio fsinspect codeplug_tool lipexi
	build/default/sim/radio --boot-mode % $(RADIO_ARGS)

test: setup build/default/build.ninja
	cmake --build build/default -j $(JOBS)
	ctest --test-dir build/default -j $(JOBS) --output-on-failure

asan: export UBSAN_OPTIONS := print_stacktrace=1
asan: export RADIO_POWERCUT_STRIDE := 8
asan: setup build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan -j $(JOBS) --output-on-failure

fuzz: setup build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target fuzz_all
	@if ctest --test-dir build/fuzz -N | grep -q '^Total Tests: 0$$'; then \
	    echo "fuzz: no fuzz targets yet: nothing to replay or run"; \
	else \
	    ctest --test-dir build/fuzz -j $(JOBS) --output-on-failure; \
	fi

bench: setup build/default/build.ninja
	cmake --build build/default -j $(JOBS)
	@found=0; \
	for b in build/default/bench/*; do \
	    if [[ -f $$b && -x $$b ]]; then found=1; echo "== $$b"; "$$b" || exit 1; fi; \
	done; \
	(( found )) || echo "bench: no benchmarks yet"

clean:
	rm -rf build
