# Quick start: `make play` and `make test` do every set-up step on Debian 12.
JOBS ?= $(shell nproc)
BUILD := build
MAKEFLAGS += --no-print-directory

SERVER_PORT ?= 8080

.PHONY: play server test deps build web bench asan lint clean soak fuzz

# Only the game itself, so a first play starts soon.
play: deps
	@cmake --preset release > /dev/null
	@cmake --build --preset release -j $(JOBS) --target brickfall
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./$(BUILD)/brickfall; \
	else \
	  echo "No display found: running the headless autoplay demo."; \
	  tools/headless-demo ./$(BUILD)/brickfall; \
	fi

# The scoreboard server on this machine only, its scores in build/scoreboard.sqlite3.
# Play against it with: build/brickfall --scoreboard http://127.0.0.1:$(SERVER_PORT)
server: deps
	@cmake --preset release > /dev/null
	@cmake --build --preset release -j $(JOBS) --target brickfall-server
	./$(BUILD)/brickfall-server --listen 127.0.0.1:$(SERVER_PORT) --db $(BUILD)/scoreboard.sqlite3

# The web version is built first, as its own step: the browser test only plays it.
test: build web
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

deps:
	@tools/install-deps.sh

build: deps
	cmake --preset release > /dev/null
	cmake --build --preset release -j $(JOBS)

# The web version for phones' browsers, in build-web/site (see the README's Web section).
web: deps
	tools/web/build.sh

lint: build
	tools/lint.sh

# make bench BEFORE=DIR measures a second build (DIR, e.g. main's) beside this one.
bench: build
	bench/run.sh $(BEFORE)
	bench/scoreboard.sh
	bench/scoreboard_cluster.sh

# Every test but the browser's: the page is WebAssembly, not this build, and its
# desktop game and server are under test here already.
asan: deps
	cmake --preset asan > /dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) -LE web

# The long runs of the test tools (tools/soak, tools/monkey, tools/kill-saves); `make
# test` and `make asan` run a short pass of each.
SOAK_HOURS ?= 1000
MONKEY_EVENTS ?= 1000000
KILLS ?= 200
soak: build
	cmake --preset asan > /dev/null
	cmake --build --preset asan -j $(JOBS) --target brickfall
	tools/soak --total-hours $(SOAK_HOURS) --hours 5 --jobs $(JOBS)
	tools/monkey --events $(MONKEY_EVENTS) --jobs $(JOBS)
	tools/kill-saves --kills $(KILLS) --jobs $(JOBS)

# libFuzzer over every fuzz target (tests/fuzz) until FUZZ_EXECUTIONS inputs have run.
FUZZ_EXECUTIONS ?= 10000000
fuzz: deps
	cmake --preset fuzz > /dev/null
	cmake --build --preset fuzz -j $(JOBS)
	tools/fuzz run --executions $(FUZZ_EXECUTIONS) --jobs $(JOBS)

clean:
	rm -rf build build-debug build-asan build-web build-fuzz
