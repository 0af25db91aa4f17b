#!/bin/sh
# The manual page renders without a single warning from groff, with every
# section heading given, in the order given, and, where man is man-db,
# without one from man.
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

# The headings as groff renders them, plain (no bold or underline).
groff -man -Tutf8 -P-cbou "$page" >"$scratch/page" 2>/dev/null
previous=0
previous_heading=
for heading in "$@"; do
  line=$(grep -nx "$heading" "$scratch/page" | head -n 1 | cut -d: -f1)
  if [ -z "$line" ]; then
    echo "FAIL: the rendered page has no $heading section"
    exit 1
  fi
  if [ "$line" -le "$previous" ]; then
    echo "FAIL: the rendered page has $heading before $previous_heading"
    exit 1
  fi
  previous=$line
  previous_heading=$heading
done

# man-db's man reads the page through its own preprocessors and can report
# their warnings; other men (macOS's, the BSDs') have no --warnings and no -l.
man_help=$(man --help 2>&1 || true)
if printf '%s' "$man_help" | grep -q -e '--warnings' &&
  printf '%s' "$man_help" | grep -q -e '--local-file'; then
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" >/dev/null 2>"$scratch/warnings" ||
    [ -s "$scratch/warnings" ]; then
    echo "FAIL: man -l warns about $page:"
    cat "$scratch/warnings"
    exit 1
  fi
else
  echo "man -l: not checked: this system's man has no --warnings and no -l (they are man-db's)"
fi
echo "PASS"
