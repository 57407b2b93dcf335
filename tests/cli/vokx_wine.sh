#!/usr/bin/env bash
# vokx.exe under Wine: extracts, tests and lists the example archive, plain and appended to a
# module. Fails loudly when Wine or the Windows build is missing.
set -euo pipefail
exe="$1"
fixtures="$2"
command -v wine >/dev/null || { echo "FAIL: wine is not installed" >&2; exit 1; }
[ -f "$exe" ] || { echo "FAIL: $exe is missing (build the Windows configuration first)" >&2; exit 1; }

work=$(mktemp -d /tmp/vokx-wine-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix's wineserver may still be writing into it when the script ends: stop it and wait
# for it before the folder goes, or the removal races it.
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work" || true
}
trap cleanup EXIT
cp "$exe" "$work/vokx.exe"
cp "$fixtures/minimal.vok" "$work/min.vok"
{ head -c 70000 /dev/zero; cat "$fixtures/minimal.vok"; } > "$work/setup.exe"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

wine vokx.exe x -oout min.vok > x.out 2> x.err || fail "extract exited with $? ($(cat x.err))"
[ "$(cat out/a.txt)" = "abc" ] || fail "a.txt has the wrong content"
wine vokx.exe t min.vok > t.out 2> t.err || fail "test exited with $?"
wine vokx.exe l min.vok > l.out 2> l.err || fail "list exited with $?"
grep -q "352441C2" l.out || fail "the listing lacks the CRC: $(cat l.out)"
wine vokx.exe x -y -omod setup.exe > m.out 2> m.err || fail "module extract exited with $?"
[ "$(cat mod/a.txt)" = "abc" ] || fail "the appended archive was not extracted"
set +e
wine vokx.exe x -oout missing.vok > n.out 2> n.err
code=$?
set -e
[ "$code" = 6 ] || fail "a missing archive exited with $code, not 6"
echo "vokx.exe under Wine: all checks passed"
