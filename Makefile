# penrill: `make run` sets up, builds and starts the editor (FILE=notes.md opens
# a file); `make test` sets up, builds and runs every test suite. `make build`
# builds the program with its tests and benchmarks; `make run` only the program.
# `make install` installs it like a desktop application (PREFIX, default
# /usr/local; DESTDIR for a staging folder); `make deb` builds the Debian
# package into build/ and runs lintian on it.
BUILD_DIR := build
JOBS := $(shell nproc)
CONFIGURE := cmake -S backend -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= /usr/local

.PHONY: setup setup-program page page-program backend build run test test-backend test-page \
	test-e2e bench clean install program deb check-sanitizers

setup:
	@bash scripts/setup.sh

setup-program:
	@bash scripts/setup.sh --program

page: setup
	cd ui && npx vite build --logLevel warn

page-program: setup-program
	cd ui && npx vite build --logLevel warn

backend: page
	$(CONFIGURE) -DPENRILL_TESTS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: backend

run: page-program
	$(CONFIGURE) -DPENRILL_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target penrill
	./$(BUILD_DIR)/penrill $(FILE)

# The program with what it installs (icons, man page), without the tests.
program: page-program
	$(CONFIGURE) -DPENRILL_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

# DESTDIR is read from the environment or the command line by cmake --install.
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

deb: program
	cd $(BUILD_DIR) && cpack -G DEB
	@bash packaging/check_deb.sh $(BUILD_DIR)

test-backend: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

test-page: setup
	cd ui && node --test test/

test-e2e: build
	bash tests/e2e/run.sh

# One make run: the set-up and the build happen once, then each suite in turn.
test: test-backend test-page test-e2e

# The backend's tests built and run twice more, each build in a folder of its
# own: with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and
# with ThreadSanitizer (build-tsan). Slow; not part of `make test`.
SANITIZER_OPTIONS := ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/backend/tests/tsan.supp
check-sanitizers: page
	cmake -S backend -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENRILL_TESTS=ON -DPENRILL_SANITIZE=address >/dev/null
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_OPTIONS) ctest --test-dir build-asan --output-on-failure
	cmake -S backend -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENRILL_TESTS=ON -DPENRILL_SANITIZE=thread >/dev/null
	cmake --build build-tsan -j $(JOBS)
	$(SANITIZER_OPTIONS) ctest --test-dir build-tsan --output-on-failure

bench: build
	bash bench/run.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan dist
