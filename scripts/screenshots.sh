#!/usr/bin/env bash
# Makes the README's screenshots (docs/screenshots/*.png) again: builds the module and the tools
# and runs the dialog tests that take them, under Wine on a virtual display. The same shots land
# in build/native/wine-run/artefacts on every test run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6

if [ "${VOK_SKIP_SETUP:-0}" != "1" ]; then
  bash scripts/setup-debian.sh
fi
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j "$jobs"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_WIN32_BIN="$root/build/win32/bin" >/dev/null
cmake --build build/native -j "$jobs"

mkdir -p docs/screenshots
VOK_DOCS_SCREENSHOTS=$root/docs/screenshots \
  ctest --test-dir build/native -R '^gui_authors_(english_package|silent_progress)$' --output-on-failure
ls -l docs/screenshots
