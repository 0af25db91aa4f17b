#!/bin/sh
# The script example in README.md, taken from the README itself so that the
# two cannot drift apart, does what the README says: status 0 whenever the
# lookup ran, 1 when it could not, one line per volume, <nil> spelled out.
# Usage: readme_example_test.sh WHICHIMAGE SOURCE_DIR
set -eu
whichimage=$1
source_dir=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The example is the sh block right after the marker comment.
awk '
  /^<!-- The script below is run by tests\/packaging\/readme_example_test\.sh\. -->$/ { marked = 1; next }
  marked && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }
' "$source_dir/README.md" >"$scratch/example.sh"
if [ ! -s "$scratch/example.sh" ]; then
  echo "FAIL: README.md has no sh block after the marker comment for this test"
  exit 1
fi

# The example calls whichimage by name; the tests' stand-in plays hdiutil.
mkdir "$scratch/bin"
ln -s "$whichimage" "$scratch/bin/whichimage"

# Two images at one mount point, one of them without an image-path.
cat >"$scratch/two-images.plist" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>images</key>
	<array>
		<dict>
			<key>image-path</key>
			<string>/Users/ann/one.dmg</string>
			<key>system-entities</key>
			<array>
				<dict><key>mount-point</key><string>/Volumes/Shared</string></dict>
			</array>
		</dict>
		<dict>
			<key>system-entities</key>
			<array>
				<dict><key>mount-point</key><string>/Volumes/Shared</string></dict>
			</array>
		</dict>
	</array>
</dict>
</plist>
EOF

failures=0
# check NAME LISTING HDIUTIL_STATUS MOUNT_POINT STATUS STDOUT STDERR_LINE
# STDERR_LINE is a pattern that a line of standard error must match, or
# empty for a standard error that stays empty.
check() {
  status=0
  PATH="$scratch/bin:$source_dir/tests/stand_ins:$PATH" SHELL=/bin/sh \
    WHICHIMAGE_TEST_LISTING="$2" WHICHIMAGE_TEST_EXIT="$3" \
    sh "$scratch/example.sh" "$4" >"$scratch/out" 2>"$scratch/err" || status=$?
  printf '%s' "$6" >"$scratch/expected-out"
  if [ -z "$7" ]; then
    [ ! -s "$scratch/err" ] && stderr_ok=yes || stderr_ok=no
  else
    grep -q "$7" "$scratch/err" && stderr_ok=yes || stderr_ok=no
  fi
  if [ "$status" -ne "$5" ] || ! cmp -s "$scratch/expected-out" "$scratch/out" ||
    [ "$stderr_ok" = no ]; then
    echo "FAIL: $1: status $status (expected $5); standard output:"
    cat "$scratch/out"
    echo "expected:"
    cat "$scratch/expected-out"
    echo "standard error (expected ${7:-to be empty}):"
    cat "$scratch/err"
    failures=$((failures + 1))
  fi
}

sample="$source_dir/samples/hdiutil-info.plist"
check "an image mounted" "$sample" 0 "/Volumes/Backup Disk" 0 \
  "/Volumes/Backup Disk is backed by /Users/alex/Images/Backup Disk.dmg
" ""
check "nothing mounted" "$sample" 0 "/Volumes/Nothing" 0 \
  "/Volumes/Nothing is not backed by an image
" ""
check "two images, one without a path" "$scratch/two-images.plist" 0 "/Volumes/Shared" 0 \
  "/Volumes/Shared is backed by /Users/ann/one.dmg
/Volumes/Shared is backed by an image without a path
" ""
# hdiutil fails and writes nothing: whichimage reports it with status 1.
check "the lookup failing" "" 3 "/Volumes/Backup Disk" 1 "" \
  '^could not look up /Volumes/Backup Disk$'

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
