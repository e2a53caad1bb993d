# Two entry points do all set-up on a fresh machine: `make test` and `make demo` (each target
# installs what is missing first). Where make itself is missing, `bash scripts/make.sh test`
# (or demo) installs it with the rest and then runs it.
BUILD      ?= build
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

.PHONY: deps configure build test test-sanitize test-tsan check-layers demo demo-live clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Fails when a lower layer includes a higher one, when libraries link each other in a cycle,
# or when the tree breaks a rule its README states (all also run by `make test` as tests).
check-layers: deps
	python3 scripts/check-layers.py
	python3 scripts/check-link-cycles.py
	python3 scripts/check-tree-rules.py

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_ARGS="-DENB_SANITIZE=ON -DENB_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug"

# The tests that can run under ThreadSanitizer: all but those of the shared-memory arena,
# which maps at a fixed address (listed by the configuration in fixed-address-tests.txt).
# Threads that outlive main are by design (facades are never destroyed), so thread leaks
# are not reported.
test-tsan:
	$(MAKE) build BUILD=build-tsan CMAKE_ARGS="-DENB_TSAN=ON -DENB_BENCHMARKS=OFF"
	TSAN_OPTIONS="report_thread_leaks=0 $(TSAN_OPTIONS)" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -E "$$(cat build-tsan/fixed-address-tests.txt)"

# The base station with its simulated peers: see README (scripts/demo.sh, tests/demo).
demo: deps
	JOBS=$(JOBS) bash scripts/demo.sh $(DEMO_OPTIONS) $(BUILD)

# The demo, then the cell left running for the tools (each one's command line printed) until Ctrl-C.
demo-live: deps
	JOBS=$(JOBS) bash scripts/demo.sh --stay $(DEMO_OPTIONS) $(BUILD)

clean:
	rm -rf build build-sanitize build-tsan
