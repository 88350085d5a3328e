# Thin wrapper over the two CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)
HOST := build/host
FW := build/firmware
SIM := $(HOST)/nivara-sim
ELF := $(FW)/nivara.elf
BOARD ?= sim
# The CMake builds are sub-makes: without this each of them announces every directory it enters.
MAKEFLAGS += --no-print-directory

.PHONY: all setup firmware host test run web flash debug size bench fuzz diff-long format format-check clean pictures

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
	@ctest --test-dir $(HOST) --output-on-failure -j $(JOBS) --timeout 3600 --output-junit junit.xml

# `make run`, `web`, `debug`, `flash`, `size` and `bench` build only what they need (the image, and the
# simulator or the size tool), with the build's output kept in build/run.log (shown only if the
# build fails).
# $(call quiet_build,HOST_TARGETS[,FIRMWARE_TARGET]): nivara.elf (or the firmware target given),
# and those host targets if any.
define quiet_build
	@mkdir -p build && { cmake --preset firmware && cmake --build $(FW) -j $(JOBS) --target $(or $(2),nivara) \
	  $(if $(1),&& cmake --preset host && cmake --build $(HOST) -j $(JOBS) --target $(1)); } \
	  >build/run.log 2>&1 || { cat build/run.log; echo "make: the build failed (log: build/run.log)" >&2; exit 1; }
endef

# The simulator reads Ctrl-C on the terminal as a key, so make never sees an interrupt: the run
# ends as it does with `q`.
run: setup
	@echo "make run: building nivara.elf and nivara-sim"
	$(call quiet_build,nivara-sim)
	@$(SIM) run $(ELF) $(ARGS)

# The board as a page on 127.0.0.1 (PORT=0 picks a free one; the URL is printed); Ctrl-C ends it.
PORT ?= 0
web: setup
	@echo "make web: building nivara.elf and nivara-sim"
	$(call quiet_build,nivara-sim)
	@$(SIM) run $(ELF) --web $(PORT) $(ARGS)

# Programs the image into a NUCLEO-G070RB with Debian's OpenOCD (installed on first use).
flash: setup
	$(call quiet_build)
	@tools/flash $(ELF)

# gdb-multiarch on the image: BOARD=sim (the default) the simulated board, BOARD=nucleo the chip.
debug: setup
	@echo "make debug: building nivara.elf and nivara-sim"
	$(call quiet_build,nivara-sim)
	@tools/debug $(BOARD) $(ELF)

# Flash and RAM per part of the image, from the link's map file.
size: setup
	$(call quiet_build,nivara-size)
	@$(HOST)/nivara-size $(FW)/nivara.map

# The figures only, one per line: the benchmark's images are the whole firmware build.
# The browser board's figures come from Chromium driving the page (tests/browser/bench.mjs).
bench: setup
	$(call quiet_build,nivara-bench nivara-sim browser_modules,all)
	@$(HOST)/nivara-bench
	@NIVARA_SIM=$(SIM) NIVARA_ELF=$(ELF) NIVARA_NODE_MODULES=$(HOST)/browser/node_modules \
	  node tests/browser/bench.mjs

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

# The README's picture: the tour scenario drawn by nivara-sim --png.
pictures: firmware
	@cmake --preset host >/dev/null
	@cmake --build $(HOST) -j $(JOBS) --target nivara-sim
	@$(SIM) $(ELF) --fast --scenario examples/tour.yaml --png examples/tour.png >/dev/null
	@echo "examples/tour.png"
