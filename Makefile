# Front door. `make run` builds the program alone and starts it; `make test`
# builds and runs every test (plain build, short fuzzing, then under ASan +
# UBSan). Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WEB_BUILD  ?= build-web
JOBS       ?= $(shell nproc)

# Under CI (CI=true, as `.ci/run` sets it) every build treats warnings as
# errors. CMake reads CI itself too; passing it makes the choice visible.
ifeq ($(CI),true)
WERROR := -DQUORVALENE_WERROR=ON
endif

.PHONY: all deps build web-dir run test test-plain test-asan bench clean demo demo-record golden-update \
        web web-deps web-test-deps serve web-bench

all: build

deps:
	@scripts/install-deps.sh

# The browser tests in the plain build load $(WEB_BUILD). A build folder
# configured for another one keeps that in its cache: it is told again.
WEB_DIR_SETTING := -DQUORVALENE_WEB_DIR:PATH=$(CURDIR)/$(WEB_BUILD)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) $(WEB_DIR_SETTING)

web-dir: $(BUILD)/build.ninja
	@grep -qxF 'QUORVALENE_WEB_DIR:PATH=$(CURDIR)/$(WEB_BUILD)' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) $(WEB_DIR_SETTING)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVALENE_SANITIZE=ON \
	      -DQUORVALENE_BENCH=OFF $(WERROR)

build: deps $(BUILD)/build.ninja web-dir
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the program, so the first run does not wait for the tests.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvalene
	$(BUILD)/app/quorvalene

# The sanitizer run goes last so its summary closes the output.
test: test-plain fuzz-quick test-asan

# The browser tests run in the plain build's CTest: they need the web build
# and headless Chromium.
test-plain: build web web-test-deps
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	JOBS=$(JOBS) scripts/bench.sh $(BUILD)

# Every build folder this Makefile makes.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)

# The demo in a web page: `make web` builds $(WEB_BUILD)/ (index.html,
# quorvalene.js, quorvalene.wasm) with Emscripten; `make serve` serves it on
# 127.0.0.1 and prints the address; `make web-bench` measures it in headless
# Chromium against the native build (docs/web.md).
web-deps:
	@scripts/install-web-deps.sh

web-test-deps:
	@scripts/install-web-deps.sh --test

$(WEB_BUILD)/build.ninja:
	emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(WERROR)

web: web-deps $(WEB_BUILD)/build.ninja
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	python3 scripts/serve-web.py $(WEB_BUILD)

# The server behind `make serve`: bytes, Fast 3G first frames, memory under
# oversized headers, parallel connections, and a second client's requests
# while one holds 3000 slow connections, beside the server as it was at
# $(SERVE_BENCH_OLD) (its own HTTP parser) (docs/web.md).
SERVE_BENCH_OLD ?= 700cbbf
.PHONY: serve-bench
serve-bench: web web-test-deps
	@scripts/install-web-deps.sh --bench
	@old=$$(mktemp -d) && git show $(SERVE_BENCH_OLD):scripts/serve-web.py > $$old/serve-web-$(SERVE_BENCH_OLD).py && \
	  node tests/web/serve_bench.mjs --web $(WEB_BUILD) --old $$old/serve-web-$(SERVE_BENCH_OLD).py; \
	  status=$$?; rm -rf $$old; exit $$status

web-bench: build web web-test-deps
	cmake --build $(BUILD) -j $(JOBS) --target scene_bench
	node tests/web/web_bench.mjs --web $(WEB_BUILD) --native $(BUILD)/bench/scene_bench
	node tests/web/audit.mjs --web $(WEB_BUILD)

# Pictures for people: the README's screenshot and the animated demo, made by
# replaying through the real program into docs/: a script for the
# screenshot, a recorded session (tools/replay/demo/session.replay) for the
# GIF, the frames and diagram of docs/picking.md (docs/picking/), and the
# application icon at every size (data/icons/, from tools/replay/demo/icon.replay).
# `demo-record` records that session anew under Xvfb with xdotool.
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvalene-replay
	$(BUILD)/tools/replay/quorvalene-replay --out docs tools/replay/demo/screenshot.replay
	$(BUILD)/tools/replay/quorvalene-replay --gif-all docs/demo.gif tools/replay/demo/session.replay
	python3 scripts/picking-pictures.py $(BUILD)/tools/replay/quorvalene-replay tools/replay/demo/picking.replay \
	  docs/picking
	python3 scripts/icon-pictures.py $(BUILD)/tools/replay/quorvalene-replay tools/replay/demo/icon.replay \
	  org.quorvalene.Quorvalene data/icons

demo-record: build
	scripts/record-demo.sh $(BUILD) tools/replay/demo/session.replay

# Rewrites the golden tests' reference pictures (tests/golden/*.png) from the
# program as it is now. Look at what changed before committing it.
golden-update: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvalene-replay
	for script in tests/golden/*.replay; do \
	  $(BUILD)/tools/replay/quorvalene-replay --out tests/golden $$script || exit 1; \
	done

# Reliability. `fuzz` runs every libFuzzer target for FUZZ_SECONDS each (a
# clang build of its own); `fuzz-quick` is the short run `make test` does;
# `soak` runs the long forms of the soak, the resize churn and the input
# storm, and checks that a large window's memory comes back; `memcheck`
# runs the test suite under valgrind memcheck.
FUZZ_SECONDS       ?= 60
FUZZ_QUICK_SECONDS ?= 8

.PHONY: fuzz fuzz-build fuzz-quick soak memcheck

$(FUZZ_BUILD)/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVALENE_FUZZ=ON -DQUORVALENE_TESTS=OFF -DQUORVALENE_BENCH=OFF $(WERROR)

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-quick: fuzz-build
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_QUICK_SECONDS)

soak: build
	QUORVALENE_SOAK_FRAMES=1000000 QUORVALENE_CHURN_RESIZES=10000 QUORVALENE_CHURN_4K_EVERY=50 \
	  $(BUILD)/tests/reliability/reliability_stress_test --gtest_filter='Soak.*:ResizeChurn.*'
	QUORVALENE_STORM_RESIZES=200 $(BUILD)/tests/reliability/reliability_memory_return_test
	QUORVALENE_STORM_EVENTS=10000 QUORVALENE_STORM_RESIZES=200 $(BUILD)/tests/reliability/reliability_input_storm_test

memcheck: build
	JOBS=$(JOBS) scripts/memcheck.sh $(BUILD)

# Installing. `make install` builds the programs and their man pages and
# installs them with the menu entry, AppStream file and icons under PREFIX
# (staged under DESTDIR when set); `make uninstall` (same DESTDIR) removes
# what the last install put there (the build folder's install_manifest.txt). `make package`
# builds build/package/quorvalene_VERSION_ARCH.deb (CPack, dependencies from
# dpkg-shlibdeps); `apt install ./build/package/quorvalene_*.deb` installs it.
PREFIX ?= /usr/local

.PHONY: install install-targets uninstall package

install-targets: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvalene quorvalene-replay qv_man_pages

install: install-targets
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "make uninstall: nothing installed from $(BUILD) (no install_manifest.txt)" >&2; exit 1; }
	@while IFS= read -r file; do \
	  if [ -e "$(DESTDIR)$$file" ] || [ -L "$(DESTDIR)$$file" ]; then rm -f -- "$(DESTDIR)$$file" && echo "removed $(DESTDIR)$$file"; fi; \
	done < $(BUILD)/install_manifest.txt
	@rm -f $(BUILD)/install_manifest.txt

package: install-targets
	cd $(BUILD) && cpack -G DEB -B package
