#!/bin/sh
# Where GoogleTest is not installed, configuring builds the tool alone: one
# status line says the tests are left out and how to get them, no test is
# defined, and the tool builds and runs. Configured again where GoogleTest
# can be found, the same build folder has its tests back. GoogleTest is made
# unfindable here: the installed one turned off (CMake's
# CMAKE_DISABLE_FIND_PACKAGE_GTest), its source looked for in an empty
# folder.
# Usage: without_googletest_test.sh SOURCE_DIR CMAKE CTEST
set -u
source_dir=$1
cmake=$2
ctest=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/no-source"

fail() {
  echo "FAIL: $*"
  [ -f "$scratch/out" ] && { echo "its output:"; cat "$scratch/out"; }
  exit 1
}

"$cmake" -S "$source_dir" -B "$scratch/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DWHICHIMAGE_GOOGLETEST_SOURCE_DIR="$scratch/no-source" >"$scratch/out" 2>&1 ||
  fail "configuring without GoogleTest failed"
lines=$(grep -c '^-- Tests left out: ' "$scratch/out")
[ "$lines" -eq 1 ] || fail "$lines lines say the tests are left out, expected one"
grep -q '^-- Tests left out: GoogleTest is not installed.*install.*configure again' "$scratch/out" ||
  fail "the line does not say how to get the tests"
grep -q '^CMake \(Warning\|Error\)' "$scratch/out" && fail "configuring warned"
"$ctest" --test-dir "$scratch/build" -N >"$scratch/out" 2>&1
grep -q '^Total Tests: 0$' "$scratch/out" || fail "tests are defined without GoogleTest"
"$cmake" --build "$scratch/build" --target whichimage -j 2 >"$scratch/out" 2>&1 ||
  fail "the tool did not build"
"$scratch/build/whichimage" -h >"$scratch/out" 2>&1 || fail "the tool built does not run"

"$cmake" -S "$source_dir" -B "$scratch/build" -UCMAKE_DISABLE_FIND_PACKAGE_GTest \
  -UWHICHIMAGE_GOOGLETEST_SOURCE_DIR >"$scratch/out" 2>&1 ||
  fail "configuring again with GoogleTest failed"
grep -q '^-- Tests left out: ' "$scratch/out" && fail "configured again, the tests are still left out"
"$ctest" --test-dir "$scratch/build" -N >"$scratch/out" 2>&1
grep -q '^Total Tests: [1-9]' "$scratch/out" || fail "configured again, no test is defined"
echo PASS
