# Entry points for people and CI. Every target installs what is missing first
# (tools/bootstrap.sh) and works on a fresh Debian machine as root.
#
#   make demo     build, pack examples/demo into an SFX with mksfx, run it silently under Wine
#   make packer   build mksfx for Linux and Windows
#   make test     build host, win32 and win64 and run every test (CTest)
#   make stub     build the four stubs (win32 and win64, sfx.exe and sfx_admin.exe), print sizes
#   make screenshot   pictures of the main dialog and the prompts as Wine draws them, in docs/
#   make fuzz     fuzz the engine for FUZZ_SECONDS (default 600) on build/fuzz-corpus
#   make fuzz-script   fuzz what the stub parses from its file's end (SCRIPT_FUZZ_SECONDS)
#   make fuzz-inflate   the decoder's differential and round-trip fuzzers, an hour each
#   make fuzz-lzma   the LZMA and XZ decoders' differential fuzzers, half an hour each
#   make bench    inflate benchmark against zlib and libdeflate on build/corpus.zip, and the
#                 LZMA and XZ decoders against liblzma on part of it, compressed at presets 6 and 9
#   make bench-e2e   the whole extraction run: the 64-bit SFX under Wine against a floor program
#   make bench-size  sizes on an installer-like tree: mksfx at level 9 and --best against 7-Zip's LZMA ZIP
#   make bench-aes   WinZip AES throughput, natively and as the 64-bit Windows build under Wine
#   make clean

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
HOST_CXX ?= clang++
HOST_CC ?= clang
# The host build carries the engine's fuzzer when it is built with clang.
HOST_FUZZ := $(if $(findstring clang,$(notdir $(HOST_CXX))),ON,OFF)
HOST_TARGETS := unit_tests fault_tests mksfx $(if $(filter ON,$(HOST_FUZZ)),fuzz_extract fuzz_script fuzz_inflate fuzz_roundtrip fuzz_lzma fuzz_xz)
# The packers (host and win32 builds) carry the stubs of the win32 and win64
# builds, each beside its elevated twin sfx_admin.exe.
EMBED_STUB := $(CURDIR)/$(BUILD)/win32/sfx.exe
EMBED_STUB_X64 := $(CURDIR)/$(BUILD)/win64/sfx.exe
# Brings a host build configured before with another setting in line.
HOST_FUZZ_SYNC = grep -qx 'SFX_FUZZ:BOOL=$(HOST_FUZZ)' $(BUILD)/host/CMakeCache.txt || \
  cmake -S . -B $(BUILD)/host -DSFX_FUZZ=$(HOST_FUZZ) >/dev/null
FUZZ_SECONDS ?= 600

.PHONY: all deps stub-for-host host win32 win64 stub packer test demo screenshot fuzz fuzz-script fuzz-inflate fuzz-lzma bench bench-e2e bench-size bench-aes clean

all: stub

deps:
	@bash tools/bootstrap.sh

$(BUILD)/host/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=$(HOST_CC) -DCMAKE_CXX_COMPILER=$(HOST_CXX) -DSFX_FUZZ=$(HOST_FUZZ) \
	  -DSFX_EMBED_STUB=$(EMBED_STUB) -DSFX_EMBED_STUB_X64=$(EMBED_STUB_X64) >/dev/null

$(BUILD)/win64/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/win64 -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake >/dev/null

$(BUILD)/win32/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/win32 -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DSFX_EMBED_STUB_X64=$(EMBED_STUB_X64) >/dev/null

# The packers carry the stubs of both Windows builds: those are built first.
# A build configured before with other stubs (another checkout's) is set to
# this one's.
stub-for-host: $(BUILD)/host/CMakeCache.txt $(BUILD)/win32/CMakeCache.txt $(BUILD)/win64/CMakeCache.txt
	@grep -qx 'SFX_EMBED_STUB:FILEPATH=$(EMBED_STUB)' $(BUILD)/host/CMakeCache.txt && \
	  grep -qx 'SFX_EMBED_STUB_X64:FILEPATH=$(EMBED_STUB_X64)' $(BUILD)/host/CMakeCache.txt || \
	  cmake -S . -B $(BUILD)/host -DSFX_EMBED_STUB=$(EMBED_STUB) -DSFX_EMBED_STUB_X64=$(EMBED_STUB_X64) >/dev/null
	@grep -qx 'SFX_EMBED_STUB_X64:FILEPATH=$(EMBED_STUB_X64)' $(BUILD)/win32/CMakeCache.txt || \
	  cmake -S . -B $(BUILD)/win32 -DSFX_EMBED_STUB_X64=$(EMBED_STUB_X64) >/dev/null
	cmake --build $(BUILD)/win64 -j $(JOBS) --target sfx sfx_admin
	cmake --build $(BUILD)/win32 -j $(JOBS) --target sfx sfx_admin

host: stub-for-host
	@$(HOST_FUZZ_SYNC)
	cmake --build $(BUILD)/host -j $(JOBS) --target $(HOST_TARGETS)

win64: $(BUILD)/win64/CMakeCache.txt
	cmake --build $(BUILD)/win64 -j $(JOBS) --target sfx sfx_admin unit_tests app_tests driver fixture_dialog setup_probe e2e_floor \
	  planted_bcrypt bcrypt_importer

win32: stub-for-host
	cmake --build $(BUILD)/win32 -j $(JOBS) --target sfx sfx_admin mksfx unit_tests app_tests driver fixture_dialog setup_probe \
	  planted_bcrypt bcrypt_importer

stub: $(BUILD)/win32/CMakeCache.txt $(BUILD)/win64/CMakeCache.txt
	@cmake --build $(BUILD)/win32 -j $(JOBS) --target sfx sfx_admin >$(BUILD)/stub-win32.log 2>&1 || { cat $(BUILD)/stub-win32.log; exit 1; }
	@cmake --build $(BUILD)/win64 -j $(JOBS) --target sfx sfx_admin >$(BUILD)/stub-win64.log 2>&1 || { cat $(BUILD)/stub-win64.log; exit 1; }
	@for stub in sfx sfx_admin; do tools/check_stub.sh $(BUILD)/win32/$$stub.exe i686-w64-mingw32-objdump; done
	@for stub in sfx sfx_admin; do tools/check_stub.sh $(BUILD)/win64/$$stub.exe x86_64-w64-mingw32-objdump; done

# One CTest run over all three builds, so that the last line is its summary.
test: host win64 win32
	@printf 'subdirs("host" "win64" "win32")\n' > $(BUILD)/CTestTestfile.cmake
	@tools/wine-session start
	@status=0; ctest --test-dir $(BUILD) --output-on-failure --timeout 1500 2>&1 | tee $(BUILD)/ctest.log; \
	  status=$${PIPESTATUS[0]}; tools/wine-session stop; \
	  grep -E '^[0-9]+% tests passed' $(BUILD)/ctest.log | tail -n 1; exit $$status

# mksfx for Linux (build/host/packer/mksfx) and Windows (build/win32/packer/mksfx.exe).
packer: stub-for-host
	cmake --build $(BUILD)/host -j $(JOBS) --target mksfx
	cmake --build $(BUILD)/win32 -j $(JOBS) --target mksfx

demo: stub packer
	@tools/demo.sh

screenshot: stub win64
	@tools/screenshot.sh docs

# A longer fuzzing run on a corpus that persists between runs; crashing
# inputs land in build/fuzz-run/artifacts.
fuzz: $(BUILD)/host/CMakeCache.txt
	@[ "$(HOST_FUZZ)" = ON ] || { echo "make fuzz needs clang as HOST_CXX" >&2; exit 1; }
	@$(HOST_FUZZ_SYNC)
	cmake --build $(BUILD)/host -j $(JOBS) --target fuzz_extract
	@fuzz/run_fuzzer.sh $(BUILD)/host/fuzz/fuzz_extract $(BUILD)/host/fuzz/seeds \
	  $(BUILD)/fuzz-corpus $(BUILD)/fuzz-run $(FUZZ_SECONDS)

# The fuzzer of the file's tail: the signed bound, the comment and its script
# (SCRIPT_FUZZ_SECONDS, default 600), on a corpus that persists between runs.
SCRIPT_FUZZ_SECONDS ?= 600
fuzz-script: $(BUILD)/host/CMakeCache.txt
	@[ "$(HOST_FUZZ)" = ON ] || { echo "make fuzz-script needs clang as HOST_CXX" >&2; exit 1; }
	@$(HOST_FUZZ_SYNC)
	cmake --build $(BUILD)/host -j $(JOBS) --target fuzz_script
	@fuzz/run_fuzzer.sh $(BUILD)/host/fuzz/fuzz_script $(BUILD)/host/fuzz/script-seeds \
	  $(BUILD)/fuzz-script-corpus $(BUILD)/fuzz-script-run $(SCRIPT_FUZZ_SECONDS)

# The deflate decoder's two fuzzers for an hour each by default
# (INFLATE_FUZZ_SECONDS), on corpora that persist between runs.
INFLATE_FUZZ_SECONDS ?= 3600
fuzz-inflate: $(BUILD)/host/CMakeCache.txt
	@[ "$(HOST_FUZZ)" = ON ] || { echo "make fuzz-inflate needs clang as HOST_CXX" >&2; exit 1; }
	@$(HOST_FUZZ_SYNC)
	cmake --build $(BUILD)/host -j $(JOBS) --target fuzz_inflate fuzz_roundtrip
	@fuzz/run_fuzzer.sh $(BUILD)/host/fuzz/fuzz_inflate $(BUILD)/host/fuzz/inflate-seeds/streams \
	  $(BUILD)/fuzz-inflate-corpus $(BUILD)/fuzz-inflate-run $(INFLATE_FUZZ_SECONDS)
	@fuzz/run_fuzzer.sh $(BUILD)/host/fuzz/fuzz_roundtrip $(BUILD)/host/fuzz/inflate-seeds/roundtrip \
	  $(BUILD)/fuzz-roundtrip-corpus $(BUILD)/fuzz-roundtrip-run $(INFLATE_FUZZ_SECONDS)

# The LZMA and XZ decoders' differential fuzzers against liblzma, half an
# hour each by default (LZMA_FUZZ_SECONDS), on corpora that persist between runs.
LZMA_FUZZ_SECONDS ?= 1800
fuzz-lzma: $(BUILD)/host/CMakeCache.txt
	@[ "$(HOST_FUZZ)" = ON ] || { echo "make fuzz-lzma needs clang as HOST_CXX" >&2; exit 1; }
	@$(HOST_FUZZ_SYNC)
	cmake --build $(BUILD)/host -j $(JOBS) --target fuzz_lzma fuzz_xz
	@fuzz/run_fuzzer.sh $(BUILD)/host/fuzz/fuzz_lzma $(BUILD)/host/fuzz/lzma-seeds/lzma \
	  $(BUILD)/fuzz-lzma-corpus $(BUILD)/fuzz-lzma-run $(LZMA_FUZZ_SECONDS)
	@fuzz/run_fuzzer.sh $(BUILD)/host/fuzz/fuzz_xz $(BUILD)/host/fuzz/lzma-seeds/xz \
	  $(BUILD)/fuzz-xz-corpus $(BUILD)/fuzz-xz-run $(LZMA_FUZZ_SECONDS)

# The inflate benchmark on a corpus made once (tools/make_corpus.py): the
# Windows builds under Wine first, the native build last, so that its summary
# is the last line. Release builds of their own, without sanitizers;
# BENCH_RUNS runs of every decoder.
BENCH_RUNS ?= 5
BENCH_CORPUS := $(BUILD)/corpus.zip
BENCH_PROGRAM := bench/bench_inflate

$(BENCH_CORPUS): | deps
	python3 tools/make_corpus.py $@

# The LZMA and XZ benchmark's archives: part of the same corpus compressed by
# liblzma at presets 6 and 9 (tools/make_lzma_corpus.py), made once.
LZMA_CORPUS := $(addprefix $(BUILD)/lzma-corpus/,lzma-6.zip lzma-9.zip xz-6.zip xz-9.zip)
$(LZMA_CORPUS) &: $(BENCH_CORPUS)
	python3 tools/make_lzma_corpus.py $(BENCH_CORPUS) $(BUILD)/lzma-corpus

$(BUILD)/bench/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DSFX_SANITIZE=OFF -DSFX_BENCH=ON \
	  -DCMAKE_C_COMPILER=$(HOST_CC) -DCMAKE_CXX_COMPILER=$(HOST_CXX) >/dev/null

$(BUILD)/bench-win32/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/bench-win32 -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >/dev/null

$(BUILD)/bench-win64/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/bench-win64 -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake >/dev/null

bench: $(BENCH_CORPUS) $(LZMA_CORPUS) $(BUILD)/bench/CMakeCache.txt $(BUILD)/bench-win32/CMakeCache.txt $(BUILD)/bench-win64/CMakeCache.txt
	@for b in bench bench-win32 bench-win64; do \
	  cmake --build $(BUILD)/$$b -j $(JOBS) --target bench_inflate >$(BUILD)/$$b.log 2>&1 || { cat $(BUILD)/$$b.log; exit 1; }; \
	done
	@cmake --build $(BUILD)/bench -j $(JOBS) --target bench_lzma >>$(BUILD)/bench.log 2>&1 || { cat $(BUILD)/bench.log; exit 1; }
	@status=0; \
	ctest --test-dir $(BUILD)/bench -R 'bench_(inflate|lzma)_smoke' --output-on-failure >$(BUILD)/bench-smoke.log 2>&1 \
	  && echo "smoke tests passed" || { cat $(BUILD)/bench-smoke.log; status=1; }; \
	echo "== 32-bit Windows build under Wine"; \
	grep -qs enabled /proc/sys/fs/binfmt_misc/qemu-i386 && \
	  echo "   (32-bit Wine runs under qemu-i386 emulation on this machine: emulated speed, not a 32-bit machine's)"; \
	SFX_WINE_TIMEOUT=3600 tools/wine-run $(BUILD)/bench-win32/$(BENCH_PROGRAM).exe --runs $(BENCH_RUNS) $(BENCH_CORPUS) || status=1; \
	echo "== 64-bit Windows build under Wine"; \
	SFX_WINE_TIMEOUT=3600 tools/wine-run $(BUILD)/bench-win64/$(BENCH_PROGRAM).exe --runs $(BENCH_RUNS) $(BENCH_CORPUS) || status=1; \
	echo "== native build"; \
	$(BUILD)/bench/$(BENCH_PROGRAM) --runs $(BENCH_RUNS) $(BENCH_CORPUS) || status=1; \
	echo "== LZMA and XZ decoders, native build, against liblzma"; \
	$(BUILD)/bench/bench/bench_lzma --runs $(BENCH_RUNS) $(LZMA_CORPUS) || status=1; \
	exit $$status

# The whole extraction run (tools/bench_e2e.py): a generated tree of about
# 9,000 files (tools/make_e2e_tree.py, made once into build/e2e) packed by
# mksfx with the 64-bit stub, deflated and stored, each SFX run silently under
# Wine, against a floor program that only creates the files (bench/e2e), with
# 7-Zip, bsdtar and cp natively for scale; E2E_RUNS timed rounds; E2E_OUT a folder
# for the outputs (default: beside the tree; one in memory leaves the disk out).
E2E_RUNS ?= 5
bench-e2e: stub-for-host $(BUILD)/win64/CMakeCache.txt
	@cmake --build $(BUILD)/host -j $(JOBS) --target mksfx >$(BUILD)/bench-e2e-build.log 2>&1 && \
	  cmake --build $(BUILD)/win64 -j $(JOBS) --target sfx e2e_floor >>$(BUILD)/bench-e2e-build.log 2>&1 || \
	  { cat $(BUILD)/bench-e2e-build.log; exit 1; }
	@status=0; python3 tools/bench_e2e.py --runs $(E2E_RUNS) --work $(BUILD)/e2e $(if $(E2E_OUT),--out $(E2E_OUT)) \
	  --mksfx $(BUILD)/host/packer/mksfx --stub $(BUILD)/win64/sfx.exe \
	  --floor $(BUILD)/win64/bench/e2e/e2e_floor.exe || status=$$?; \
	tools/wine-session stop; exit $$status

# Sizes (tools/bench_size.py) on an installer-like tree made once from the
# machine's own files (tools/make_installer_tree.py: Wine's 64- and 32-bit
# DLLs stripped of debug information, documentation, manual pages, fonts,
# icons) into build/size: mksfx at level 9 and with --best (SIZE_METHODS=1
# adds --method lzma and --method xz) against 7-Zip's ZIP with per-member
# LZMA. The outputs are kept until the tree, the stub or mksfx change.
bench-size: stub-for-host
	@cmake --build $(BUILD)/host -j $(JOBS) --target mksfx >$(BUILD)/bench-size-build.log 2>&1 || \
	  { cat $(BUILD)/bench-size-build.log; exit 1; }
	@python3 tools/bench_size.py --work $(BUILD)/size --mksfx $(BUILD)/host/packer/mksfx \
	  --stub $(BUILD)/win32/sfx.exe $(if $(SIZE_METHODS),--methods)

# WinZip AES through the codec (bench/bench_aes.cpp) on a 100 MB buffer:
# the 64-bit Windows build under Wine (CNG as Wine provides it), then natively
# (OpenSSL).
bench-aes: $(BUILD)/bench/CMakeCache.txt $(BUILD)/bench-win64/CMakeCache.txt
	@for b in bench bench-win64; do \
	  cmake --build $(BUILD)/$$b -j $(JOBS) --target bench_aes >$(BUILD)/$$b-aes.log 2>&1 || { cat $(BUILD)/$$b-aes.log; exit 1; }; \
	done
	@status=0; \
	echo "== 64-bit Windows build under Wine"; \
	SFX_WINE_TIMEOUT=1800 tools/wine-run $(BUILD)/bench-win64/bench/bench_aes.exe --runs $(BENCH_RUNS) || status=1; \
	echo "== native build"; \
	$(BUILD)/bench/bench/bench_aes --runs $(BENCH_RUNS) || status=1; \
	exit $$status

clean:
	-@tools/wine-session stop
	rm -rf $(BUILD)
