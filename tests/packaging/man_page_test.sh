#!/bin/sh
# The manual page renders without a single warning from groff, and, where man
# is present, with every section heading given.
# Usage: man_page_test.sh PAGE HEADING...
# Exits with 77 (skipped) where groff is missing.
set -eu
page=$1
shift

if ! command -v groff >/dev/null 2>&1; then
  echo "skipped: groff is not installed"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# -ww turns on every warning; -z throws away the rendered page.
if ! groff -man -Tutf8 -ww -z "$page" >"$scratch/warnings" 2>&1 || [ -s "$scratch/warnings" ]; then
  echo "FAIL: groff -man -Tutf8 -ww warns about $page:"
  cat "$scratch/warnings"
  exit 1
fi

if command -v man >/dev/null 2>&1; then
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" >"$scratch/page" 2>"$scratch/warnings" ||
    [ -s "$scratch/warnings" ]; then
    echo "FAIL: man -l warns about $page:"
    cat "$scratch/warnings"
    exit 1
  fi
  for heading in "$@"; do
    if ! grep -qx "$heading" "$scratch/page"; then
      echo "FAIL: the rendered page has no $heading section"
      exit 1
    fi
  done
fi
echo "PASS"
