#!/bin/sh
# Every promise in docs/RELIABILITY.md's tables names tests in its `Shown by`
# column, and every test it names is declared in this build: a test renamed
# or removed would otherwise leave its promise standing unshown.
# Names are CTest's (GoogleTest's `Suite.Test`, `Suite.*` for a whole suite),
# `InterruptedRunTest/ROW` for a row of the interrupted-run table, or a fuzz
# target named in fuzz/targets.
# Usage: reliability_table_test.sh SOURCE_DIR BUILD_DIR CTEST
set -euf
source_dir=$1
build_dir=$2
ctest=$3
table="$source_dir/docs/RELIABILITY.md"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every declared test, without the parameter that GoogleTest's discovery
# appends after two spaces; and the fuzz targets, which scripts/fuzz runs.
# ctest, even with -N, rewrites its record of the last run in the folder it
# lists (Testing/Temporary/LastTest.log), and this test runs inside the run
# that scripts/test reads that record of: so it lists a copy of the build's
# test declarations instead (the files they include are read where they are).
(cd "$build_dir" && find . -name CTestTestfile.cmake) >"$scratch/declarations"
while IFS= read -r file; do
  mkdir -p "$scratch/tree/$(dirname "$file")"
  cp "$build_dir/$file" "$scratch/tree/$file"
done <"$scratch/declarations"
"$ctest" --test-dir "$scratch/tree" -N >"$scratch/listing"
sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*$/\1/p' "$scratch/listing" >"$scratch/declared"
if [ ! -s "$scratch/declared" ]; then
  cat "$scratch/listing"
  echo "FAIL: ctest -N in $build_dir lists no test"
  exit 1
fi
cat "$source_dir/fuzz/targets" >>"$scratch/declared"

# The rows of the tables under "## What is promised", up to the next part.
sed -n '/^## What is promised$/,/^## /p' "$table" | grep '^| ' |
  grep -v -e '^| Promise | Shown by |$' -e '^|---|' >"$scratch/rows" || true
if [ ! -s "$scratch/rows" ]; then
  echo "FAIL: $table has no table of promises under \"## What is promised\""
  exit 1
fi

declared() {
  while IFS= read -r test; do
    # shellcheck disable=SC2254 # the name may be a pattern on purpose
    case "$test" in
      $1) return 0 ;;
    esac
  done <"$scratch/declared"
  return 1
}

failed=0
while IFS= read -r row; do
  shown_by=${row%" |"}
  shown_by=${shown_by##*" | "}
  # shellcheck disable=SC2016 # backquotes, not an expansion
  names=$(printf '%s\n' "$shown_by" | grep -o '`[^`]*`' | tr -d '`' || true)
  if [ -z "$names" ]; then
    echo "FAIL: a promise names no test: $row"
    failed=1
    continue
  fi
  for name in $names; do
    case "$name" in
      InterruptedRunTest/*)
        pattern="*/InterruptedRunTest.EndsAsTheCallerExpectsAndLeavesNothingBehind/${name#*/}"
        ;;
      *) pattern=$name ;;
    esac
    if ! declared "$pattern"; then
      echo "FAIL: no test $name, which this promise names: $row"
      failed=1
    fi
  done
done <"$scratch/rows"
[ "$failed" -eq 0 ] || exit 1
echo "PASS: every promise names tests, and each of them exists"
