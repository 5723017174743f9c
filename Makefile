# Front door. `make run` builds and starts the program; `make test` builds
# and runs every test (plain build, then under ASan + UBSan). Both install
# what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all deps build run test test-plain test-asan bench clean demo golden-update

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVALENE_SANITIZE=ON \
	      -DQUORVALENE_BENCH=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/quorvalene

test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Pictures for people: the README's screenshot and the animated demo, made by
# replaying scripts through the real program (tools/replay/demo/) into docs/.
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvalene-replay
	$(BUILD)/tools/replay/quorvalene-replay --out docs tools/replay/demo/screenshot.replay
	$(BUILD)/tools/replay/quorvalene-replay --out docs tools/replay/demo/demo.replay

# Rewrites the golden tests' reference pictures (tests/golden/*.png) from the
# program as it is now. Look at what changed before committing it.
golden-update: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvalene-replay
	for script in tests/golden/*.replay; do \
	  $(BUILD)/tools/replay/quorvalene-replay --out tests/golden $$script || exit 1; \
	done
