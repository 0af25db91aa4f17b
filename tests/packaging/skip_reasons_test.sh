#!/bin/sh
# scripts/skip-reasons, which scripts/test counts and lists skips by: every
# test that ctest skipped, with its reason, and every part that a test
# skipped while the rest of it ran ("SKIPPED (PART): REASON"), whether that
# test passed or failed; and in any other stage's log its parts and
# GoogleTest's skips. The ctest run is real, of a small project made here.
# Usage: skip_reasons_test.sh SOURCE_DIR CMAKE CTEST
set -u
source_dir=$1
cmake=$2
ctest=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# compare NAME EXPECTED ACTUAL: the lines in any order.
compare() {
  LC_ALL=C sort "$2" >"$scratch/expected.sorted"
  LC_ALL=C sort "$3" >"$scratch/actual.sorted"
  if ! cmp -s "$scratch/expected.sorted" "$scratch/actual.sorted"; then
    echo "FAIL: $1: got"
    cat "$scratch/actual.sorted"
    echo "expected"
    cat "$scratch/expected.sorted"
    failures=$((failures + 1))
  fi
}

mkdir "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
function(script_test name script)
  add_test(NAME ${name} COMMAND sh -c "${script}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ${ARGN})
endfunction()
# Passes without two of its parts; a line that only mentions the form is no skip.
script_test(loop_mount "echo 'SKIPPED (device-mapper): dmsetup is not installed'; echo 'SKIPPED (squashfuse seen by another user): setpriv is not installed'; echo 'the parts print SKIPPED (PART): REASON'; echo PASS")
# Skipped whole, in the two spellings the tests use.
script_test(zsh_completion "echo 'skipped: zsh is not installed'; exit 77")
script_test(loop_mount_unprivileged "echo 'SKIPPED: not root'; exit 77")
# GoogleTest's skip, as gtest_discover_tests tells ctest of it.
script_test(Report.OutOfMemory "echo '[ RUN      ] Report.OutOfMemory'; echo 'tests/report test.cpp:93: Skipped'; echo 'the allocator ends the process itself'; echo '[  SKIPPED ] Report.OutOfMemory (0 ms)'"
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
# Skipped with nothing said: its last line stands for the reason.
script_test(quiet_skip "echo 'python3 -c import plistlib: not found'; exit 77")
# Failed, having skipped a part: the part is still a skip.
script_test(fuse_images "echo 'SKIPPED (fuse): no /dev/fuse'; echo 'FAILED: wrong image'; exit 1")
script_test(plain "echo PASS")
CMAKE
"$cmake" -S "$scratch/project" -B "$scratch/build" >"$scratch/out" 2>&1 ||
  { cat "$scratch/out"; exit 1; }
"$ctest" --test-dir "$scratch/build" --output-on-failure -j 4 >"$scratch/ctest.log" 2>&1
sh "$source_dir/scripts/skip-reasons" ctest "$scratch/build" "$scratch/ctest.log" >"$scratch/actual"
cat >"$scratch/expected" <<'EOF2'
loop_mount (device-mapper)	dmsetup is not installed
loop_mount (squashfuse seen by another user)	setpriv is not installed
zsh_completion	zsh is not installed
loop_mount_unprivileged	not root
Report.OutOfMemory	the allocator ends the process itself
quiet_skip	python3 -c import plistlib: not found
fuse_images (fuse)	no /dev/fuse
EOF2
compare "a ctest run" "$scratch/expected" "$scratch/actual"
# A ctest in the same folder while the suite ran (a test's ctest -N) leaves
# the record short of the run: that is an error, not fewer skips.
"$ctest" --test-dir "$scratch/build" -N >/dev/null 2>&1
if sh "$source_dir/scripts/skip-reasons" ctest "$scratch/build" "$scratch/ctest.log" \
  >"$scratch/actual" 2>"$scratch/err"; then
  echo "FAIL: the record rewritten by ctest -N was read as the run's"
  failures=$((failures + 1))
elif ! grep -q '^skip-reasons: .* holds 0 of the 7 tests run' "$scratch/err"; then
  echo "FAIL: the record rewritten by ctest -N: said"
  cat "$scratch/err"
  failures=$((failures + 1))
fi

# Any other stage's log: a test's own lines, those of ctest -V ("N: "), a
# line ended by a carriage return (a serial console), GoogleTest's brief
# output.
printf '%s\n' 'booting' 'SKIPPED (nbd): the kernel has no nbd module' \
  '12: SKIPPED (btrfs): mkfs.btrfs is not installed' "SKIPPED (raid): no mdadm$(printf '\r')" \
  '+ echo SKIPPED (trace): not a skip' 'tests/binary reader_test.cpp:346: Skipped' \
  'python3 is not installed: its plistlib writes these' 'tests/x_test.cpp:7: Skipped' \
  '[  SKIPPED ] 2 tests.' 'PASS' >"$scratch/stage.log"
cat >"$scratch/expected" <<'EOF2'
(nbd)	the kernel has no nbd module
(btrfs)	mkfs.btrfs is not installed
(raid)	no mdadm
tests/binary reader_test.cpp:346	python3 is not installed: its plistlib writes these
tests/x_test.cpp:7	no reason given
EOF2
sh "$source_dir/scripts/skip-reasons" log "$scratch/stage.log" >"$scratch/actual"
compare "a stage's log" "$scratch/expected" "$scratch/actual"

[ "$failures" -eq 0 ] || exit 1
echo PASS
