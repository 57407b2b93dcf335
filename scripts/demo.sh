#!/usr/bin/env bash
# The main job on a fresh Debian machine: build the module and the packer, make a setup package
# from a small payload with an SFX script, and run the package under Wine.
#
#   bash scripts/demo.sh            silent run with progress (-s2) on a virtual display
#   bash scripts/demo.sh --dialog   show the start dialog on $DISPLAY and let you press Install
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
mode=${1:-}

if [ "${VOK_SKIP_SETUP:-0}" != "1" ]; then
  bash scripts/setup-debian.sh
fi

cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j "$jobs" --target vok-sfx
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs" --target vokpack vokx

demo=$root/build/demo
if [ -d "$demo/wineprefix" ]; then WINEPREFIX=$demo/wineprefix wineserver -k 2>/dev/null || true; fi
rm -rf "$demo"
mkdir -p "$demo/payload/docs" "$demo/payload/bin"
cp README.md "$demo/payload/docs/README.md"
cp /usr/share/common-licenses/GPL-3 "$demo/payload/docs/license.txt" 2>/dev/null || seq 1 20000 > "$demo/payload/docs/license.txt"
printf '你好，世界\n' > "$demo/payload/docs/问候.txt"
head -c 300000 /usr/bin/cmake > "$demo/payload/bin/sample.bin" 2>/dev/null || head -c 300000 /dev/urandom > "$demo/payload/bin/sample.bin"

cat > "$demo/script.txt" <<'SCRIPT'
; VOK SFX demonstration package
Title=VOK SFX 演示安装
Text
{
<h3>VOK SFX 演示</h3>
这个安装包把示例文件解压到目标文件夹。<br>
按 <b>安装</b> 开始。
}
Path=.\vok-demo
Overwrite=1
SCRIPT

(cd "$demo/payload" && "$root/build/native/bin/vokpack" a -m3 -z"$demo/script.txt" \
  --sfx="$root/build/win32/bin/vok-sfx.exe" "$demo/setup.exe" docs bin)
echo "package: $demo/setup.exe ($(stat -c %s "$demo/setup.exe") bytes)"

export WINEDEBUG=-all WINEPREFIX=$demo/wineprefix LANG=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree=;mshtml=;ieframe=;shdocvw=;iexplore.exe="
# Wine's server and desktop process remember the display they started with, so the prefix is
# made on the display the package will run on.
xvfb_pid=""
if [ "$mode" != "--dialog" ] || [ -z "${DISPLAY:-}" ]; then
  number=90
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$number"
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  mode=silent
fi
trap 'wineserver -k 2>/dev/null || true; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1 || true
# No browser engine in a fresh prefix: the viewer shows the text plainly instead of waiting.
for key in 'HKCR\Shell.Explorer' 'HKCR\Shell.Explorer.1' 'HKCR\Shell.Explorer.2'; do
  wine reg delete "$key" /f >/dev/null 2>&1 || true
done
target=$demo/installed
mkdir -p "$target"
wtarget=$(winepath -w "$target")
set +e
if [ "$mode" = "--dialog" ]; then
  wine "$demo/setup.exe" "-d$wtarget"
else
  wine "$demo/setup.exe" -s2 "-d$wtarget"
fi
code=$?
set -e
wineserver -w 2>/dev/null || true
echo "setup.exe ended with exit code $code"
echo "installed files:"
(cd "$target" && find . -type f | sort)
if diff -r "$demo/payload" "$target" >/dev/null; then
  echo "the installed files are identical to the payload"
else
  echo "the installed files differ from the payload" >&2
  exit 1
fi
exit "$code"
