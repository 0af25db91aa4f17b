# shellcheck shell=sh
# Sourced by the packaging tests and the Debian package's autopkgtest: runs an
# installed whichimage end to end and checks its one line of output.
#   check_installed_tool BIN_DIR SOURCE_DIR SCRATCH_DIR
# When an hdiutil is installed beside the tool (the Linux one), that hdiutil
# serves the bundled sample listing, as in the README's demo. Otherwise the
# tests' stand-in serves the tests' fixture. Either way the tool finds it
# through the shell and PATH, from a working directory outside the build and
# source trees.

check_installed_tool() {
  bin_dir=$1
  source_dir=$2
  scratch=$3
  if [ -x "$bin_dir/hdiutil" ]; then
    echo "running the installed whichimage with the installed hdiutil"
    hdiutil_dir="$bin_dir"
    sample="$source_dir/samples/hdiutil-info.plist"
    expected="/Users/alex/Images/Backup Disk.dmg"
  else
    echo "running the installed whichimage with the tests' stand-in for hdiutil"
    hdiutil_dir="$source_dir/tests/stand_ins"
    sample="$source_dir/tests/fixtures/listing.plist"
    expected="/Users/ann/Backups/Backup Disk.dmg"
  fi
  status=0
  (cd "$scratch" &&
    PATH="$hdiutil_dir:$PATH" SHELL=/bin/sh \
      HDIUTIL_LISTING="$sample" WHICHIMAGE_TEST_LISTING="$sample" \
      "$bin_dir/whichimage" -n "/Volumes/Backup Disk" >"$scratch/tool.out" 2>"$scratch/tool.err") ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: whichimage exited with status $status; standard error:"
    cat "$scratch/tool.err"
    return 1
  fi
  printf '%s\n' "$expected" >"$scratch/tool.expected"
  if ! cmp -s "$scratch/tool.expected" "$scratch/tool.out"; then
    echo "FAIL: whichimage printed:"
    cat "$scratch/tool.out"
    echo "instead of:"
    cat "$scratch/tool.expected"
    return 1
  fi
  if [ -s "$scratch/tool.err" ]; then
    echo "FAIL: whichimage wrote to standard error:"
    cat "$scratch/tool.err"
    return 1
  fi
}
