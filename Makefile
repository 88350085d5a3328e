# Thin wrapper over the two CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)
HOST := build/host
FW := build/firmware
SIM := $(HOST)/nivara-sim
ELF := $(FW)/nivara.elf

.PHONY: all setup firmware host test run bench fuzz diff-long format format-check clean

all: firmware host

setup:
	@tools/setup

firmware: setup
	@cmake --preset firmware >/dev/null
	@cmake --build $(FW) -j $(JOBS)

host: setup
	@cmake --preset host >/dev/null
	@cmake --build $(HOST) -j $(JOBS)

test: format-check firmware host
	@ctest --test-dir $(HOST) --output-on-failure -j $(JOBS) --timeout 3600

# Builds only what the run needs: the images and the simulator, not the test suites.
run: firmware
	@cmake --preset host >/dev/null
	@cmake --build $(HOST) -j $(JOBS) --target nivara-sim
	@$(SIM) run $(ELF) $(ARGS)

bench: firmware host
	@$(HOST)/nivara-bench

fuzz: firmware host
	@cmake --build $(HOST) --target fuzz

# Fifty million instructions of the core compared against Unicorn (CI runs 1.2 million).
diff-long: host
	@NIVARA_DIFF_INSTRUCTIONS=50000000 $(HOST)/sim_tests --gtest_filter='CpuDifferential.*'

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' '*.c' '*.inc' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs -r clang-format --dry-run -Werror

clean:
	rm -rf build
