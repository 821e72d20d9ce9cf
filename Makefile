# The two commands of the README: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
TSAN_CLANG_BUILD ?= build-tsan-clang
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 55
CMAKE_GENERATOR ?= Ninja
PREFIX ?= /usr/local
# Warnings stop the build only in CI (CI=true): a distribution's newer compiler may warn where ours does not.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)

.PHONY: setup build run test test-plain test-asan test-tsan test-fuzz install package clean format

setup:
	@bash tools/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G "$(CMAKE_GENERATOR)" -DKLANGOR_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/trainer1/klangor1

test-plain: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure

test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G "$(CMAKE_GENERATOR)" -DKLANGOR_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=Debug -DKLANGOR_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tools/leak_suppressions.txt:print_suppressions=0 \
		UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --timeout 600 --output-on-failure

# The tests where threads meet (sound, record and its sync, the windows) under the thread sanitizer.
# GCC 12's sanitizer does not see std::condition_variable's timed waits (pthread_cond_clockwait), so it
# takes the mutex they hold again for unheld and reports races under it; the record thread's, the sync
# worker's and the report's tests wait that way and are left out until the build moves to a sanitizer
# that sees them.
TSAN_UNSEEN_WAITS = _NOT_BUILT|RecordKillTest|RecordWriterTest|SharedRecord|ProgressReportTest
TSAN_TESTS = sound_tests sound_midi_tests sound_wav_voice_tests record_tests record_sync_tests \
	widgets_tests adult_widgets_tests
test-tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G "$(CMAKE_GENERATOR)" -DKLANGOR_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLANGOR_TSAN=ON \
		-DKLANGOR_TEST_TIMEOUT=600 >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	@cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen \
		TSAN_OPTIONS="suppressions=$(CURDIR)/tools/thread_suppressions.txt second_deadlock_stack=1 history_size=4" \
		ctest -j $(JOBS) --output-on-failure -E '$(TSAN_UNSEEN_WAITS)' -LE install
	@# clang's sanitizer sees those waits: the record thread's own tests run under it. (clang 14's runtime
	@# stops on an internal check when a test starts processes, so the kill and server tests cannot.)
	@CC=clang CXX=clang++ cmake -S . -B $(TSAN_CLANG_BUILD) -G "$(CMAKE_GENERATOR)" -DKLANGOR_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKLANGOR_TSAN=ON -DKLANGOR_TEST_TIMEOUT=600 >/dev/null
	@cmake --build $(TSAN_CLANG_BUILD) -j $(JOBS) --target record_tests
	@cd $(TSAN_CLANG_BUILD) && QT_QPA_PLATFORM=offscreen \
		TSAN_OPTIONS="suppressions=$(CURDIR)/tools/thread_suppressions.txt second_deadlock_stack=1 history_size=4" \
		ctest -j $(JOBS) --output-on-failure -R 'RecordWriterTest'

# The WAV reader under libFuzzer (clang): replay the generated seeds, then fuzz for FUZZ_SECONDS (kept under a minute with start-up).
test-fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G "$(CMAKE_GENERATOR)" -DKLANGOR_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DKLANGOR_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target wave_reader_fuzzer make_wave_seeds
	@rm -rf $(FUZZ_BUILD)/fuzz-seeds && $(FUZZ_BUILD)/tests/fuzz/make_wave_seeds $(FUZZ_BUILD)/fuzz-seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz-corpus $(FUZZ_BUILD)/fuzz-artifacts
	@$(FUZZ_BUILD)/tests/fuzz/wave_reader_fuzzer -runs=0 $(FUZZ_BUILD)/fuzz-seeds
	@$(FUZZ_BUILD)/tests/fuzz/wave_reader_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_BUILD)/fuzz-artifacts/ $(FUZZ_BUILD)/fuzz-corpus $(FUZZ_BUILD)/fuzz-seeds

test: test-plain test-asan test-tsan test-fuzz

# Installs the programs, recordings, menu entries and icons under PREFIX (DESTDIR is honoured).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package klangor_<version>_<arch>.deb in $(BUILD), checked by lintian: any error fails.
package: build
	@rm -f $(BUILD)/klangor_*.deb
	@cd $(BUILD) && cpack -G DEB
	@if command -v lintian >/dev/null; then \
		lintian --fail-on error $$( [ "$$(id -u)" -eq 0 ] && echo --allow-root ) $(BUILD)/klangor_*.deb; \
	else echo "lintian is not installed: package not checked"; fi

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(TSAN_CLANG_BUILD) $(FUZZ_BUILD)
