#!/bin/sh
# Runs a Windows test program under Wine in a fresh, throw-away prefix. Fails loudly when Wine
# or the program is missing: a skipped Windows check must never look like a passed one.
set -u
program="$1"
if ! command -v wine >/dev/null 2>&1; then
  echo "FAILED: wine is not installed; the Win32 platform checks cannot run" >&2
  exit 1
fi
if [ ! -f "$program" ]; then
  echo "FAILED: $program is missing; build the Windows tree (build/win32) first" >&2
  exit 1
fi
# Wine takes the ANSI code page and the encoding of Unix file names from the locale; one that is
# not installed would silently give another code page.
if [ -n "${LC_ALL:-}" ]; then
  wanted=$(printf '%s' "$LC_ALL" | tr 'A-Z' 'a-z' | tr -d '-')
  if ! locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$wanted"; then
    echo "FAILED: locale $LC_ALL is not installed (see scripts/setup-debian.sh)" >&2
    exit 1
  fi
fi
prefix=$(mktemp -d /tmp/vok-wine-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
WINEPREFIX="$prefix" WINEDEBUG=-all timeout 300 wine "$program"
