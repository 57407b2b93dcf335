#!/usr/bin/env bash
# Packs and decodes data sets made from this machine's own files with vokpack/vokx and with
# common packers, and runs the module under Wine against an NSIS installer of the same files.
# Prints one table per data set; every speed is a ratio to gzip in the same hyperfine run.
#
#   VOK_BENCH_SIZE=small|tiny  smaller data sets (tiny takes seconds; the default is full size)
#   VOK_BENCH_SETS="inc bin text comp files wine"   VOK_BENCH_TOOLS="vok-m3 gzip-9 ..."
#   VOK_BENCH_RUNS=3  VOK_BENCH_CACHE=~/.cache/vok-bench   VOK_BENCH_INSTALL=0 (no apt-get)
#   VOK_BENCH_BASE=<commit>  also run the decoder and packer of that commit, for the ratios to it
# The tools come from build/native/bin and build/win32/bin (VOKPACK, VOKX, VOK_WIN32_BIN).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${VOK_BENCH_INSTALL:-1}" = "1" ]; then
  missing=()
  for pair in gzip:gzip libdeflate-gzip:libdeflate-tools zstd:zstd xz:xz-utils bzip2:bzip2 \
              brotli:brotli makensis:nsis hyperfine:hyperfine strace:strace /usr/bin/time:time \
              valgrind:valgrind; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bench: installing ${missing[*]}" >&2
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
  fi
fi

# VOK_BENCH_BASE=<commit>: the tools of an earlier commit run beside today's (its decoder on
# today's archives, its packer for the sizes), built once into build/bench-base/<commit>.
if [ -n "${VOK_BENCH_BASE:-}" ]; then
  base=$(git rev-parse --short=7 "${VOK_BENCH_BASE}^{commit}")
  base_dir=$PWD/build/bench-base/$base
  if [ ! -x "$base_dir/build/bin/vokx" ] || [ ! -x "$base_dir/build/bin/vokpack" ]; then
    echo "bench: building vokpack and vokx of $base" >&2
    rm -rf "$base_dir"
    mkdir -p "$base_dir/src"
    git archive "$base" | tar -x -C "$base_dir/src"
    cmake -S "$base_dir/src" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=OFF >&2
    cmake --build "$base_dir/build" -j6 --target vokpack vokx >&2
  fi
  export VOK_BENCH_BASE_BIN=$base_dir/build/bin VOK_BENCH_BASE_NAME=$base
fi

exec python3 bench/side_by_side.py
