# The two commands of the README: `make run` and `make test`. Both install what they
# need first (as root, through apt-get), so they work on a fresh Debian 12 machine:
# `make run` only what building and running the program take, the others everything.
BUILD      ?= build
ASAN_BUILD ?= build-asan
ARGS       ?=
JOBS       ?= $(shell nproc)

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_FLAGS  = -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF

.PHONY: all deps run-deps configure build build-tests build-asan run test unit-tests integration-tests fuzz-tests \
	fuzz bench format clean

all: build

deps:
	@scripts/install-deps.sh

run-deps:
	@scripts/install-deps.sh --run

# A build folder that `make run` made first has no tests or benchmarks: they are turned on
# here, which costs nothing once they are.
configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON >/dev/null

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(ASAN_FLAGS)

# Everything: the program, the test programs and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) --target qv_tests -j $(JOBS)

# The test programs and the program they start; the benchmarks are left to `make bench`.
build-tests: configure
	cmake --build $(BUILD) --target qv_tests -j $(JOBS)

# Builds only the program; a fresh build folder is configured without tests and benchmarks,
# whose packages `make run` does not install.
run: run-deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
	cmake --build $(BUILD) --target quorvelle -j $(JOBS)
	@scripts/run.sh $(BUILD)/quorvelle $(ARGS)

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
INTEGRATION  = -L 'x11|wayland|dbus' --output-on-failure -j 3

unit-tests: build-tests build-asan
	ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) -L unit --output-on-failure -j $(JOBS)

# The X11, Wayland and D-Bus programs run side by side where they do not share a server,
# in the plain build and then in the sanitizer build, each time in fresh servers; the
# editor's Wayland tests capture through the portal. The portal's own tests run alone:
# the portal writes one fixed file.
integration-tests: build-tests build-asan
	scripts/test-env.sh --x11 --portal -- ctest --test-dir $(BUILD) $(INTEGRATION)
	scripts/test-env.sh --portal -- ctest --test-dir $(BUILD) -L portal --output-on-failure
	$(SANITIZER_ENV) scripts/test-env.sh --x11 --portal -- ctest --test-dir $(ASAN_BUILD) $(INTEGRATION)
	$(SANITIZER_ENV) scripts/test-env.sh --portal -- ctest --test-dir $(ASAN_BUILD) -L portal --output-on-failure

# A short, repeatable run of every parser fuzzer (fixed seed and input count).
fuzz-tests: deps
	scripts/fuzz.sh

test: unit-tests integration-tests fuzz-tests

# Longer fuzzing: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 300
fuzz: deps
	scripts/fuzz.sh $(FUZZ_SECONDS)

# Some benchmarks present frames on real displays, so they run inside the test environments;
# the first-frame benchmark captures through the real portal on Wayland.
bench: build
	scripts/test-env.sh --x11 --portal -- sh -c 'for b in $(BUILD)/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done'

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
