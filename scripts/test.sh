#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds all three configurations and runs every test:
#   build/win32   the Windows programs (vok-sfx.exe, vokx.exe, vokpack.exe), cross-compiled
#   build/native  the core, vokx, vokpack and the unit, command-line and Wine tests
#   build/asan    the native tests and fuzz smoke runs under AddressSanitizer + UBSan
# and last checks the layout of the sources against .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

if [ "${VOK_SKIP_SETUP:-0}" != "1" ]; then
  bash scripts/setup-debian.sh
fi

step() { printf '\n=== %s\n' "$*"; }

step "Windows build (i686, mingw-w64)"
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake"
cmake --build build/win32 -j "$jobs"

step "native build"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_WIN32_BIN="$PWD/build/win32/bin"
cmake --build build/native -j "$jobs"

step "native tests (unit, command line, Wine)"
ctest --test-dir build/native --output-on-failure -j "$jobs" --timeout 600

step "sanitizer build (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON -DVOK_BENCH=OFF \
  -DVOK_WIN32_BIN="$PWD/build/win32/bin"
cmake --build build/asan -j "$jobs"

step "sanitizer tests (everything but Wine)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE wine --timeout 900

step "layout of the sources (.clang-format)"
bash scripts/check-format.sh

step "all tests passed"
