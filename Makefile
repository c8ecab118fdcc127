# SPDX-License-Identifier: GPL-3.0-or-later
# On a fresh Debian 12 machine, where make itself is missing, ./setup.sh run
# and ./setup.sh test install it with the rest and then run these:
#   make run    installs what building and running need, builds the program, starts Sibrelo
#   make test   installs what the tests need too, builds everything, runs every test
#   make package  installs what packaging needs, builds, makes build/sibrelo_<version>_<arch>.deb
# Each installs only its own group of Debian packages (scripts/install-deps.sh).
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# WERROR=ON turns every compiler warning into an error (CI builds so).
WERROR ?= OFF

.PHONY: all deps build run test test-asan fault-sweep bench clean package format format-check tidy tidy-changed

all: build

# Every group of packages.
deps:
	bash scripts/install-deps.sh

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
# Everything: the program, the tests, the benchmarks and the package's files.
FULL = -DSIBRELO_BUILD_TESTS=ON -DSIBRELO_BUILD_BENCH=ON -DSIBRELO_PACKAGING=ON

build:
	bash scripts/install-deps.sh run test
	$(CONFIGURE) $(FULL)
	cmake --build $(BUILD) -j $(JOBS)

# Running needs only the program and its transcoder: configured without the
# tests, the benchmarks and the package (no GoogleTest, no rsvg-convert).
run:
	bash scripts/install-deps.sh run
	$(CONFIGURE) -DSIBRELO_BUILD_TESTS=OFF -DSIBRELO_BUILD_BENCH=OFF -DSIBRELO_PACKAGING=OFF
	cmake --build $(BUILD) -j $(JOBS) --target sibrelo sibrelo_transcoder_program
	bash scripts/run.sh $(BUILD)

# The full fault sweeps (ctest label fault-sweep) run on their own.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE fault-sweep

# Every call point of every fault sweep: each scenario's file system calls
# failed one at a time (tests/fault, the LD_PRELOAD injector).
fault-sweep: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L fault-sweep

# The same tests in a build with AddressSanitizer (LeakSanitizer on) and
# UndefinedBehaviorSanitizer. tests/lsan.supp names the memory that system
# libraries keep until the process ends; a leak of our own fails the test.
test-asan:
	bash scripts/install-deps.sh run test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSIBRELO_SANITIZE=ON -DSIBRELO_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j $(JOBS) -LE fault-sweep

bench: build
	bash scripts/install-deps.sh bench
	bash bench/run-all.sh $(BUILD)

# The house's style: clang-format formats, the check fails on any file it
# would change; clang-tidy on every file of src/, tools/ and tests/, or on
# those a change touched (CI: the last commit).
TIDY_SINCE ?= HEAD~1
format:
	bash scripts/install-deps.sh lint
	bash scripts/check-format.sh --fix
format-check:
	bash scripts/install-deps.sh lint
	bash scripts/check-format.sh
tidy: build
	bash scripts/install-deps.sh lint
	bash scripts/tidy.sh $(BUILD)
tidy-changed: build
	bash scripts/install-deps.sh lint
	bash scripts/tidy.sh $(BUILD) --since $(TIDY_SINCE)

# Every call point of the conversion fault sweep (the transcoder's calls
# failed one at a time; part of the fault-sweep label).
.PHONY: fault-sweep-convert
fault-sweep-convert: build
	cd $(BUILD) && ctest --output-on-failure -R '^transcoder_fault_sweep_full$$'

# The Debian package, from CPack's DEB generator: the program and the
# package's files, without the tests and the benchmarks.
package:
	bash scripts/install-deps.sh package
	$(CONFIGURE) -DSIBRELO_BUILD_TESTS=OFF -DSIBRELO_BUILD_BENCH=OFF -DSIBRELO_PACKAGING=ON
	cmake --build $(BUILD) -j $(JOBS)
	bash packaging/build_package.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
