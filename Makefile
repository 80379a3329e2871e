# Entry points for people and CI. Every target installs what is missing first
# (tools/bootstrap.sh) and works on a fresh Debian machine as root.
#
#   make demo     build, pack examples/demo into an SFX, run it silently under Wine
#   make test     build host, win32 and win64 and run every test (CTest)
#   make stub     build build/win32/sfx.exe and build/win64/sfx.exe, print sizes
#   make screenshot   picture of the main dialog as Wine draws it: docs/main-dialog.png
#   make clean

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
HOST_CXX ?= clang++
HOST_CC ?= clang

.PHONY: all deps host win32 win64 stub test demo screenshot clean

all: stub

deps:
	@bash tools/bootstrap.sh

$(BUILD)/host/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=$(HOST_CC) -DCMAKE_CXX_COMPILER=$(HOST_CXX) >/dev/null

$(BUILD)/win64/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/win64 -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake >/dev/null

$(BUILD)/win32/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/win32 -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >/dev/null

host: $(BUILD)/host/CMakeCache.txt
	cmake --build $(BUILD)/host -j $(JOBS) --target unit_tests

win64: $(BUILD)/win64/CMakeCache.txt
	cmake --build $(BUILD)/win64 -j $(JOBS) --target sfx unit_tests app_tests driver fixture_dialog

win32: $(BUILD)/win32/CMakeCache.txt
	cmake --build $(BUILD)/win32 -j $(JOBS) --target sfx unit_tests app_tests driver fixture_dialog

stub: $(BUILD)/win32/CMakeCache.txt $(BUILD)/win64/CMakeCache.txt
	@cmake --build $(BUILD)/win32 -j $(JOBS) --target sfx >$(BUILD)/stub-win32.log 2>&1 || { cat $(BUILD)/stub-win32.log; exit 1; }
	@cmake --build $(BUILD)/win64 -j $(JOBS) --target sfx >$(BUILD)/stub-win64.log 2>&1 || { cat $(BUILD)/stub-win64.log; exit 1; }
	@tools/check_stub.sh $(BUILD)/win32/sfx.exe i686-w64-mingw32-objdump
	@tools/check_stub.sh $(BUILD)/win64/sfx.exe x86_64-w64-mingw32-objdump

# One CTest run over all three builds, so that the last line is its summary.
test: host win64 win32
	@printf 'subdirs("host" "win64" "win32")\n' > $(BUILD)/CTestTestfile.cmake
	@tools/wine-session start
	@status=0; ctest --test-dir $(BUILD) --output-on-failure --timeout 1500 2>&1 | tee $(BUILD)/ctest.log; \
	  status=$${PIPESTATUS[0]}; tools/wine-session stop; \
	  grep -E '^[0-9]+% tests passed' $(BUILD)/ctest.log | tail -n 1; exit $$status

demo: stub
	@tools/demo.sh

screenshot: stub win64
	@tools/screenshot.sh docs/main-dialog.png

clean:
	-@tools/wine-session stop
	rm -rf $(BUILD)
