#!/bin/sh
# The README's Linux example, taken from the README itself and run as it is
# written: an image loop-mounted by root, our hdiutil on PATH, whichimage
# printing the image's path. Its first line, the build, is not run: this
# build's programs stand in build/ of a scratch clone.
# The example's paths are fixed (/tmp, /mnt), so it runs in a mount namespace
# of its own with a fresh tmpfs on each: it touches nothing of the machine,
# and whatever it mounted goes with the namespace, pass or fail.
# Usage: readme_linux_example_test.sh WHICHIMAGE HDIUTIL SOURCE_DIR
# Exits with 77 (skipped) where it cannot run.
set -eu
whichimage=$1
hdiutil=$2
source_dir=$3

skip() {
  echo "SKIPPED: $1"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "attaching a loop device needs root"
[ -e /dev/loop-control ] || skip "no loop devices (/dev/loop-control)"
PATH=$PATH:/usr/sbin:/sbin
for tool in unshare mount umount losetup mkfs.ext4 truncate; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
unshare -m --propagation private true 2>/dev/null || skip "unshare -m is refused here"

scratch=$(mktemp -d "$(dirname "$whichimage")/readme-linux-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The console block right after the marker comment.
awk '
  /^<!-- The example below is run by tests\/packaging\/readme_linux_example_test\.sh\. -->$/ { marked = 1; next }
  marked && /^```console$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }
' "$source_dir/README.md" >"$scratch/example"
if [ ! -s "$scratch/example" ]; then
  echo "FAIL: README.md has no console block after the marker comment for this test"
  exit 1
fi

# "$ " and "# " begin the commands (as a user, as root: root runs both here);
# every other line is what the commands before it print.
: >"$scratch/commands.sh"
: >"$scratch/expected"
while IFS= read -r line; do
  case $line in
    '$ cmake '* | '# cmake '*) ;;
    '$ '* | '# '*) printf '%s\n' "${line#??}" >>"$scratch/commands.sh" ;;
    *) printf '%s\n' "$line" >>"$scratch/expected" ;;
  esac
done <"$scratch/example"

# Copies, not links: the build may itself lie under /tmp, which the
# namespace hides.
mkdir -p "$scratch/clone/build"
cp "$whichimage" "$scratch/clone/build/whichimage"
cp "$hdiutil" "$scratch/clone/build/hdiutil"
cp "$scratch/commands.sh" "$scratch/clone/example.sh"

# The clone is bound to /mnt/clone from the working directory, which still
# leads to it once a tmpfs covers the place it lies in (a clone in /tmp).
# The example is typed at a terminal, where the login has set SHELL; a test
# runner may start the suite with none, and whichimage then rightly refuses
# to guess a shell.
status=0
SHELL=/bin/sh unshare -m --propagation private sh -c '
  cd "$1" && mount -t tmpfs tmpfs /mnt && mkdir /mnt/clone && mount --bind . /mnt/clone &&
    mount -t tmpfs tmpfs /tmp && cd /mnt/clone && sh -e ./example.sh
' sh "$scratch/clone" >"$scratch/out" 2>"$scratch/err" || status=$?

if [ "$status" -ne 0 ] || ! cmp -s "$scratch/expected" "$scratch/out"; then
  echo "FAIL: the README's Linux example ended with status $status; it ran:"
  cat "$scratch/commands.sh"
  echo "standard output:"
  cat "$scratch/out"
  echo "expected (the README's):"
  cat "$scratch/expected"
  echo "standard error:"
  cat "$scratch/err"
  exit 1
fi
echo "PASS"
