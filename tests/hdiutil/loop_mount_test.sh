#!/bin/sh
# End to end on real loop devices: two images are attached and mounted, and
# whichimage, running the built hdiutil through the user's shell, must name the
# image behind each mount point. Needs root, loop devices, losetup, partx,
# sfdisk, mkfs.ext4 and python3; without them it reports itself skipped (77).
#
# usage: loop_mount_test.sh WHICHIMAGE HDIUTIL
set -u

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: loop_mount_test.sh WHICHIMAGE HDIUTIL"
whichimage=$1
hdiutil=$2
[ -x "$whichimage" ] || fail "no executable whichimage at $whichimage"
[ -x "$hdiutil" ] || fail "no executable hdiutil at $hdiutil"

[ "$(id -u)" -eq 0 ] || skip "not root"
for tool in losetup partx sfdisk mkfs.ext4 mount umount python3; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool is not installed (scripts/install-deps says what it left out and why)"
done
[ -e /dev/loop-control ] || ls /dev/loop[0-9]* >/dev/null 2>&1 || skip "no loop devices"
losetup -f >/dev/null 2>&1 || skip "no free loop device"

# Everything that is set up is noted here and undone on every way out, a
# failed check included, in the reverse order of setting up. Mount points
# hold blanks, so each has a variable of its own rather than a place in a list.
work=
mount1=
bound1=
mount2=
attached=
partitioned=
made_node=

unmount() {
  [ -n "$1" ] && mountpoint -q "$1" && { umount "$1" || echo "cleanup: could not unmount $1" >&2; }
}

cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  unmount "$mount2"
  unmount "$bound1"
  unmount "$mount1"
  [ -n "$made_node" ] && rm -f "$made_node"
  for device in $partitioned; do partx -d "$device" >/dev/null 2>&1; done
  for device in $attached; do
    losetup -d "$device" || echo "cleanup: could not detach $device" >&2
  done
  [ -n "$work" ] && rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

work=$(mktemp -d /tmp/hdiutil-loop-XXXXXX) || fail "mktemp"
mkdir -p "$work/bin" "$work/images" || fail "mkdir"
ln -s "$hdiutil" "$work/bin/hdiutil" || fail "ln"

# First image: a bare filesystem whose file name has blanks and a letter
# outside ASCII, mounted on a place with a blank, and bound to a second place.
image1="$work/images/Backup Disk été.img"
truncate -s 8M "$image1" || fail "truncate"
mkfs.ext4 -q -F "$image1" || fail "mkfs.ext4 $image1"
loop1=$(losetup -f --show "$image1") || fail "losetup $image1"
attached="$loop1 $attached"
mkdir "$work/Backup Disk" "$work/Bound Copy" || fail "mkdir"
mount "$loop1" "$work/Backup Disk" || fail "mount $loop1"
mount1="$work/Backup Disk"
mount --bind "$mount1" "$work/Bound Copy" || fail "mount --bind"
bound1="$work/Bound Copy"

# Second image: a partition table with two partitions, the second mounted.
# Some kernels read the table when the device is attached and some do not;
# partx adds the partitions either way.
image2="$work/images/parted.img"
truncate -s 16M "$image2" || fail "truncate"
printf 'label: dos\n,4M,83\n,,83\n' | sfdisk -q "$image2" || fail "sfdisk"
loop2=$(losetup -f --show "$image2") || fail "losetup $image2"
attached="$loop2 $attached"
partx -a "$loop2" 2>/dev/null
partitioned="$loop2 $partitioned"
name2=${loop2#/dev/}
[ -e "/sys/block/$name2/${name2}p2/dev" ] || fail "no second partition of $loop2 in /sys"
partition2="${loop2}p2"
if [ ! -b "$partition2" ]; then
  # No devtmpfs or udev made the node: make it from the number in /sys.
  numbers=$(cat "/sys/block/$name2/${name2}p2/dev")
  mknod "$partition2" b "${numbers%%:*}" "${numbers##*:}" || fail "mknod $partition2"
  made_node=$partition2
fi
mkfs.ext4 -q -F "$partition2" || fail "mkfs.ext4 $partition2"
mkdir "$work/Second Part" || fail "mkdir"
mount "$partition2" "$work/Second Part" || fail "mount $partition2"
mount2="$work/Second Part"

plain="$work/Not An Image"
mkdir "$plain" || fail "mkdir"

# The listing itself must be a well-formed property list that says all this.
"$hdiutil" info -plist >"$work/listing.plist" || fail "hdiutil info -plist"
python3 - "$work/listing.plist" "$image1" "$loop1" "$mount1" "$bound1" \
  "$image2" "$loop2" "$mount2" <<'EOF' || fail "listing check"
import plistlib, sys
path, image1, loop1, mount1, bound1, image2, loop2, mount2 = sys.argv[1:]
with open(path, "rb") as f:
    listing = plistlib.load(f)
images = {image["image-path"]: image for image in listing["images"]}
def entities(image_path):
    return [(e["dev-entry"], e.get("mount-point")) for e in images[image_path]["system-entities"]]
checks = [
    (entities(image1), [(loop1, mount1), (loop1, bound1)]),
    (entities(image2), [(loop2, None), (loop2 + "p1", None), (loop2 + "p2", mount2)]),
]
for found, expected in checks:
    if found != expected:
        sys.exit("entities %r, expected %r" % (found, expected))
EOF

# whichimage through the user's shell, with our hdiutil first on PATH.
user_shell=${SHELL:-/bin/sh}
[ -x "$user_shell" ] || user_shell=/bin/sh

expect_lookup() {
  place=$1
  shift
  if [ $# -gt 0 ]; then printf '%s\n' "$@" >"$work/expected"; else : >"$work/expected"; fi
  PATH="$work/bin:$PATH" SHELL="$user_shell" "$whichimage" -n "$place" >"$work/output" 2>"$work/errors"
  lookup_status=$?
  [ "$lookup_status" -eq 0 ] || fail "whichimage -n '$place': status $lookup_status: $(cat "$work/errors")"
  cmp -s "$work/output" "$work/expected" ||
    fail "whichimage -n '$place' printed '$(cat "$work/output")', expected '$(cat "$work/expected")'"
}

expect_lookup "$mount1" "$image1"
expect_lookup "$bound1" "$image1"
expect_lookup "$mount2" "$image2"
expect_lookup "$plain"
expect_lookup /proc
expect_lookup "$mount1/"

echo "loop mount test passed"
