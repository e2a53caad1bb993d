# Two entry points do all set-up on a fresh machine: `make test` and `make demo`.
BUILD      ?= build
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

.PHONY: deps configure build test test-sanitize demo clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_ARGS="-DENB_SANITIZE=ON -DENB_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug"

clean:
	rm -rf build build-sanitize
