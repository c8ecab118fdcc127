# SPDX-License-Identifier: GPL-3.0-or-later
# Set-up commands for a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts Sibrelo
#   make test   installs what is missing, builds, runs every test
#   make package  installs what is missing, builds, makes build/sibrelo_<version>_amd64.deb
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# WERROR=ON turns every compiler warning into an error (CI builds so).
WERROR ?= OFF

.PHONY: all deps build run test test-asan fault-sweep bench clean package format format-check tidy tidy-changed

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# Running needs only the program and its transcoder, not the tests.
run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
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
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSIBRELO_SANITIZE=ON -DSIBRELO_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j $(JOBS) -LE fault-sweep

bench: build
	bash bench/run-all.sh $(BUILD)

# The house's style: clang-format formats, the check fails on any file it
# would change; clang-tidy on every file of src/ and tools/ (about six
# minutes on two cores), or on those a change touched (CI: the last commit).
TIDY_SINCE ?= HEAD~1
format: deps
	bash scripts/check-format.sh --fix
format-check: deps
	bash scripts/check-format.sh
tidy: build
	bash scripts/tidy.sh $(BUILD)
tidy-changed: build
	bash scripts/tidy.sh $(BUILD) --since $(TIDY_SINCE)

# The Debian package, from CPack's DEB generator.
package: build
	bash packaging/build_package.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
