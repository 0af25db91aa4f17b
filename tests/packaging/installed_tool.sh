# Sourced by the packaging tests: runs an installed whichimage end to end on
# the bundled sample listing and checks its one line of output.
#   check_installed_tool BIN_DIR SOURCE_DIR SCRATCH_DIR
# The listing comes from the hdiutil installed beside the tool when there is
# one (the Linux hdiutil, told to print the sample), and otherwise from the
# tests' stand-in. Either way the tool finds it through the shell and PATH,
# from a working directory outside the build and source trees.

check_installed_tool() {
  bin_dir=$1
  source_dir=$2
  scratch=$3
  sample="$source_dir/tests/fixtures/listing.plist"
  if [ -x "$bin_dir/hdiutil" ]; then
    listing_path="$bin_dir"
    echo "running the installed whichimage with the installed hdiutil"
  else
    listing_path="$source_dir/tests/stand_ins"
    echo "running the installed whichimage with the tests' stand-in for hdiutil"
  fi
  status=0
  (cd "$scratch" &&
    PATH="$listing_path:$PATH" SHELL=/bin/sh \
      HDIUTIL_LISTING="$sample" WHICHIMAGE_TEST_LISTING="$sample" \
      "$bin_dir/whichimage" -n "/Volumes/Backup Disk" >"$scratch/tool.out" 2>"$scratch/tool.err") ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: whichimage exited with status $status; standard error:"
    cat "$scratch/tool.err"
    return 1
  fi
  printf '%s\n' "/Users/ann/Backups/Backup Disk.dmg" >"$scratch/tool.expected"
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
