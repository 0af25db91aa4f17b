#!/bin/sh
# End to end on real loop devices: images are attached and mounted, and
# whichimage, running the built hdiutil through the user's shell, must name the
# image behind each mount point. Needs root, loop devices, losetup, mount and
# mkfs.ext4; without them it reports itself skipped (77). Everything else is
# needed by one part only, which runs where this machine allows it and
# otherwise is reported skipped with the reason while the rest goes on: the
# check of the listing itself (python3), a partitioned image (partx; the
# table is written here, without a partitioning tool), btrfs on a loop device
# (mkfs.btrfs and the kernel's btrfs), device-mapper devices stacked two deep
# on a loop device (dmsetup and the kernel's device-mapper), an image
# served by qemu-nbd (qemu-nbd and the kernel's nbd module), and images
# served through FUSE (/dev/fuse, and squashfuse with mksquashfs, fuse2fs,
# archivemount with tar, and bindfs, which serves a folder and so no image:
# each daemon a part of its own; setpriv for the listing as another user, who
# may not read the daemon).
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
# fuse2fs as scripts/install-deps unpacks it where Debian's package would
# upgrade installed ones.
PATH="$(cd "$(dirname "$0")/../.." && pwd)/.cache/fuse2fs/bin:$PATH"
for tool in losetup mkfs.ext4 mount umount mountpoint; do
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
mount3=
mount4=
mount5=
attached=
partitioned=
made_node=
mapped=
served=
loaded_nbd=
fuse1=
fuse1_bound=
fuse2=
fuse3=
fuse4=
fuse5=
fuse6=
fuse8=
fuse9=
fuse10=
# bindfs's mounts, one a line, the last made first.
bindfs_mounts=
foreground_daemon=
stopped_daemon=

unmount() {
  [ -n "$1" ] && mountpoint -q "$1" && { umount "$1" || echo "cleanup: could not unmount $1" >&2; }
}

cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  # A FUSE daemon ends when its mount goes; a mount whose daemon is stuck is
  # detached all the same. A mount whose daemon has gone cannot even be
  # looked at (mountpoint fails), so each is simply unmounted.
  [ -n "$foreground_daemon" ] && kill "$foreground_daemon" 2>/dev/null
  [ -n "$stopped_daemon" ] && kill -CONT "$stopped_daemon" 2>/dev/null
  exec 3<&-
  unmount_fuse() {
    [ -n "$1" ] || return 0
    umount "$1" 2>/dev/null || umount -l "$1" 2>/dev/null ||
      { mountpoint -q "$1" && echo "cleanup: could not unmount $1" >&2; }
  }
  printf '%s' "$bindfs_mounts" | while IFS= read -r place; do unmount_fuse "$place"; done
  for place in "$fuse10" "$fuse9" "$fuse8" "$fuse6" "$fuse5" "$fuse4" "$fuse3" "$fuse2" "$fuse1_bound" "$fuse1"; do
    unmount_fuse "$place"
  done
  unmount "$mount5"
  unmount "$mount4"
  unmount "$mount3"
  unmount "$mount2"
  unmount "$bound1"
  unmount "$mount1"
  if [ -n "$served" ]; then
    qemu-nbd --disconnect "$served" >/dev/null 2>&1 || echo "cleanup: could not disconnect $served" >&2
  fi
  [ -n "$loaded_nbd" ] && modprobe -r nbd >/dev/null 2>&1
  for name in $mapped; do
    dmsetup remove --retry "$name" || echo "cleanup: could not remove $name" >&2
  done
  [ -n "$made_node" ] && rm -f "$made_node"
  for device in $partitioned; do partx -d "$device" >/dev/null 2>&1; done
  for device in $attached; do
    losetup -d "$device" || echo "cleanup: could not detach $device" >&2
  done
  # Never into a mount that could not be undone.
  [ -n "$work" ] && rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

work=$(mktemp -d /tmp/hdiutil-loop-XXXXXX) || fail "mktemp"
mkdir -p "$work/bin" "$work/images" || fail "mkdir"
ln -s "$hdiutil" "$work/bin/hdiutil" || fail "ln"

# The parts below each need what not every machine has; a part that cannot
# run says why, and the test goes on.
skipped() {
  echo "SKIPPED ($1): $2"
}

# The listing itself must be a well-formed property list, and an image's
# entities (dev-entry and mount point, "-" for none) exactly those expected.
# Without python3 to read it, the lookups below still check the answers.
if command -v python3 >/dev/null 2>&1; then
  check_listing=yes
else
  check_listing=
  skipped "listing check" "python3 is not installed"
fi
expect_entities() {
  [ -n "$check_listing" ] || return 0
  "$hdiutil" info -plist >"$work/listing.plist" || fail "hdiutil info -plist"
  python3 - "$work/listing.plist" "$@" <<'PYTHON' || fail "listing check"
import plistlib, sys
path, image_path = sys.argv[1:3]
pairs = sys.argv[3:]
expected = [tuple(None if value == "-" else value for value in pairs[i:i + 2])
            for i in range(0, len(pairs), 2)]
with open(path, "rb") as f:
    listing = plistlib.load(f)
images = {image["image-path"]: image for image in listing["images"]}
if image_path not in images:
    sys.exit("no image %r in the listing" % image_path)
found = [(e.get("dev-entry"), e.get("mount-point"))
         for e in images[image_path]["system-entities"]]
if found != expected:
    sys.exit("entities of %r: %r, expected %r" % (image_path, found, expected))
PYTHON
}

# whichimage through the user's shell, with our hdiutil first on PATH. No
# lookup may wait for a FUSE daemon, and one of them is stopped below: a
# lookup that takes longer than this has hung.
user_shell=${SHELL:-/bin/sh}
[ -x "$user_shell" ] || user_shell=/bin/sh
limit=
command -v timeout >/dev/null 2>&1 && limit="timeout 30"

expect_lookup() {
  place=$1
  shift
  if [ $# -gt 0 ]; then printf '%s\n' "$@" >"$work/expected"; else : >"$work/expected"; fi
  PATH="$work/bin:$PATH" SHELL="$user_shell" $limit "$whichimage" -n "$place" >"$work/output" 2>"$work/errors"
  lookup_status=$?
  [ "$lookup_status" -eq 0 ] || fail "whichimage -n '$place': status $lookup_status: $(cat "$work/errors")"
  cmp -s "$work/output" "$work/expected" ||
    fail "whichimage -n '$place' printed '$(cat "$work/output")', expected '$(cat "$work/expected")'"
}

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
plain="$work/Not An Image"
mkdir "$plain" || fail "mkdir"

expect_entities "$image1" "$loop1" "$mount1" "$loop1" "$bound1"
expect_lookup "$mount1" "$image1"
expect_lookup "$bound1" "$image1"
expect_lookup "$plain"
expect_lookup /proc
expect_lookup "$mount1/"
echo "loop devices: passed"

# shellcheck source=tests/hdiutil/partition_table.sh
. "$(dirname "$0")/partition_table.sh"

# Second image: a partition table with two partitions, the second mounted.
# Some kernels read the table when the device is attached and some do not;
# partx adds the partitions either way.
partitioned_part() {
  command -v partx >/dev/null 2>&1 || { skipped partitions "partx is not installed"; return; }
  image2="$work/images/parted.img"
  truncate -s 16M "$image2" || fail "truncate"
  # 4 MiB from sector 2048, then the rest of the 32768 sectors.
  write_partition_table "$image2" 2048 8192 10240 22528 || fail "writing the partition table"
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
  expect_entities "$image2" "$loop2" - "${loop2}p1" - "${loop2}p2" "$mount2"
  expect_lookup "$mount2" "$image2"
  echo "partitions of a loop device: passed"
}

# btrfs reports a device number of its own: only the mount's source names the
# loop device.
btrfs_part() {
  command -v mkfs.btrfs >/dev/null 2>&1 || { skipped btrfs "mkfs.btrfs is not installed"; return; }
  grep -qw btrfs /proc/filesystems || { skipped btrfs "the kernel has no btrfs"; return; }
  image3="$work/images/Btrfs Volume.img"
  truncate -s 128M "$image3" || fail "truncate"
  mkfs.btrfs -q -f "$image3" >/dev/null || fail "mkfs.btrfs $image3"
  loop3=$(losetup -f --show "$image3") || fail "losetup $image3"
  attached="$loop3 $attached"
  mkdir "$work/Btrfs Volume" || fail "mkdir"
  mount "$loop3" "$work/Btrfs Volume" || fail "mount $loop3"
  mount3="$work/Btrfs Volume"
  expect_entities "$image3" "$loop3" "$mount3"
  expect_lookup "$mount3" "$image3"
  echo "btrfs on a loop device: passed"
}

# Two device-mapper devices, one on the other, on a loop device, the
# filesystem mounted from the upper one: the shape of an encrypted container
# on a logical volume.
device_mapper_part() {
  command -v dmsetup >/dev/null 2>&1 || { skipped device-mapper "dmsetup is not installed"; return; }
  dmsetup version >/dev/null 2>&1 ||
    { skipped device-mapper "the kernel has no device-mapper (dmsetup version fails)"; return; }
  image4="$work/images/Mapped Disk.img"
  truncate -s 16M "$image4" || fail "truncate"
  loop4=$(losetup -f --show "$image4") || fail "losetup $image4"
  attached="$loop4 $attached"
  sectors=$(($(stat -c %s "$image4") / 512))
  lower="whichimage-test-$$-lower"
  upper="whichimage-test-$$-upper"
  dmsetup create "$lower" --table "0 $sectors linear $loop4 0" || fail "dmsetup create $lower"
  mapped="$lower $mapped"
  lower_number=$(dmsetup info -c --noheadings -o major,minor "$lower" | tr -d ' ') ||
    fail "dmsetup info $lower"
  dmsetup create "$upper" --table "0 $sectors linear $lower_number 0" ||
    fail "dmsetup create $upper"
  mapped="$upper $mapped"
  # Without udev, the nodes in /dev/mapper are made here.
  dmsetup mknodes "$upper" >/dev/null 2>&1
  [ -b "/dev/mapper/$upper" ] || fail "no /dev/mapper/$upper"
  mkfs.ext4 -q -F "/dev/mapper/$upper" || fail "mkfs.ext4 /dev/mapper/$upper"
  mkdir "$work/Mapped Volume" || fail "mkdir"
  mount "/dev/mapper/$upper" "$work/Mapped Volume" || fail "mount /dev/mapper/$upper"
  mount4="$work/Mapped Volume"
  expect_entities "$image4" "$loop4" - "/dev/mapper/$lower" - "/dev/mapper/$upper" "$mount4"
  expect_lookup "$mount4" "$image4"
  echo "device-mapper on a loop device: passed"
}

# An image served by qemu-nbd on one of the kernel's network block devices.
nbd_part() {
  command -v qemu-nbd >/dev/null 2>&1 || { skipped nbd "qemu-nbd is not installed"; return; }
  if [ ! -e /sys/module/nbd ]; then
    command -v modprobe >/dev/null 2>&1 || { skipped nbd "no nbd module loaded and no modprobe"; return; }
    modprobe nbd >/dev/null 2>&1 || { skipped nbd "the nbd module does not load"; return; }
    loaded_nbd=yes
  fi
  device=
  for directory in /sys/block/nbd*; do
    [ -e "$directory/pid" ] && continue
    [ "$(cat "$directory/size" 2>/dev/null)" = 0 ] || continue
    device="/dev/${directory##*/}"
    break
  done
  [ -n "$device" ] || { skipped nbd "no free nbd device"; return; }
  [ -b "$device" ] || { skipped nbd "no node $device"; return; }
  image5="$work/images/Served Disk.img"
  truncate -s 16M "$image5" || fail "truncate"
  mkfs.ext4 -q -F "$image5" || fail "mkfs.ext4 $image5"
  served=$device
  qemu-nbd --connect="$device" --format=raw "$image5" || fail "qemu-nbd --connect=$device"
  tries=0
  until [ -e "/sys/block/${device#/dev/}/pid" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "$device did not connect"
    sleep 0.1
  done
  mkdir "$work/Served Volume" || fail "mkdir"
  mount "$device" "$work/Served Volume" || fail "mount $device"
  mount5="$work/Served Volume"
  expect_entities "$image5" "$device" "$mount5"
  expect_lookup "$mount5" "$image5"
  echo "qemu-nbd: passed"
}

# Images served through FUSE, each daemon started as a user would, from
# another folder with relative names, and going to / once mounted: the image
# is found from what the kernel shows of the daemon. The daemons need
# /dev/fuse; each is a part of its own.
fuse_ready() {
  [ -c /dev/fuse ] || { skipped "$1" "no /dev/fuse"; return 1; }
  for tool in $2; do
    command -v "$tool" >/dev/null 2>&1 ||
      { skipped "$1" "$tool is not installed (scripts/install-deps says what it left out and why)"; return 1; }
  done
  mkdir -p "$work/Somewhere Else" || fail "mkdir"
}

# Starts a daemon in "Somewhere Else" with its arguments as given, and waits
# for its mount on the place named last.
start_fuse_daemon() {
  eval "fuse_place=\${$#}"
  (cd "$work/Somewhere Else" && "$@") >"$work/daemon.log" 2>&1 ||
    fail "$*: $(cat "$work/daemon.log")"
  mountpoint -q "$work/Somewhere Else/$fuse_place" || fail "$1 did not mount $fuse_place"
}

squashfuse_part() {
  fuse_ready squashfuse "squashfuse mksquashfs" || return
  mkdir -p "$work/content" "$work/FUSE Squash" "$work/FUSE Bound" "$work/FUSE Gone" || fail "mkdir"
  echo "served through FUSE" >"$work/content/hello.txt" || fail "writing content"
  image6="$work/images/Squash Image.sqfs"
  mksquashfs "$work/content" "$image6" -quiet -noappend >/dev/null || fail "mksquashfs"
  start_fuse_daemon squashfuse "../images/Squash Image.sqfs" "../FUSE Squash"
  fuse1="$work/FUSE Squash"
  mount --bind "$fuse1" "$work/FUSE Bound" || fail "mount --bind $fuse1"
  fuse1_bound="$work/FUSE Bound"
  expect_entities "$image6" - "$fuse1" - "$fuse1_bound"
  expect_lookup "$fuse1" "$image6"
  expect_lookup "$fuse1_bound" "$image6"
  # Given the image through a symbolic link: the file behind the link.
  mkdir -p "$work/links" "$work/FUSE Linked" || fail "mkdir"
  ln -s "../images/Squash Image.sqfs" "$work/links/Linked Image.sqfs" || fail "ln"
  start_fuse_daemon squashfuse "../links/Linked Image.sqfs" "../FUSE Linked"
  fuse8="$work/FUSE Linked"
  expect_lookup "$fuse8" "$image6"
  # Another user may not read the daemon's /proc/PID: no image for the mount,
  # and no failure either.
  if ! command -v setpriv >/dev/null 2>&1; then
    skipped "squashfuse seen by another user" "setpriv is not installed"
  elif ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$hdiutil"; then
    skipped "squashfuse seen by another user" "user 65534 cannot run $hdiutil"
  else
    setpriv --reuid=65534 --regid=65534 --clear-groups "$hdiutil" info -plist \
      >"$work/other-user.plist" 2>"$work/errors" ||
      fail "hdiutil info -plist as user 65534: status $?: $(cat "$work/errors")"
    grep -q "Squash Image" "$work/other-user.plist" &&
      fail "user 65534's listing names $image6"
  fi
  # A file unlinked since it was mounted is no longer that file: nothing.
  cp "$image6" "$work/images/Gone Soon.sqfs" || fail "cp"
  start_fuse_daemon squashfuse "../images/Gone Soon.sqfs" "../FUSE Gone"
  fuse4="$work/FUSE Gone"
  expect_lookup "$fuse4" "$work/images/Gone Soon.sqfs"
  rm "$work/images/Gone Soon.sqfs" || fail "rm"
  expect_lookup "$fuse4"
  # The name the daemon opened unlinked while another link keeps the file,
  # and linked again: the kernel's path of the descriptor is the old name
  # marked deleted, which names nothing.
  cp "$image6" "$work/images/Rotated.sqfs" || fail "cp"
  ln "$work/images/Rotated.sqfs" "$work/images/Kept.sqfs" || fail "ln"
  mkdir -p "$work/FUSE Rotated" || fail "mkdir"
  start_fuse_daemon squashfuse "../images/Rotated.sqfs" "../FUSE Rotated"
  fuse10="$work/FUSE Rotated"
  rm "$work/images/Rotated.sqfs" || fail "rm"
  ln "$work/images/Kept.sqfs" "$work/images/Rotated.sqfs" || fail "ln"
  expect_lookup "$fuse10"
  # A daemon kept in the foreground stays in its folder, where its relative
  # names are taken from; once it is killed, its mount is left serving
  # nothing, and names no file.
  cp "$image6" "$work/images/Foreground.sqfs" || fail "cp"
  mkdir -p "$work/FUSE Foreground" || fail "mkdir"
  (cd "$work/Somewhere Else" && exec squashfuse -f "../images/Foreground.sqfs" "../FUSE Foreground") \
    >"$work/daemon.log" 2>&1 &
  foreground_daemon=$!
  fuse5="$work/FUSE Foreground"
  tries=0
  until mountpoint -q "$fuse5"; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "squashfuse -f did not mount $fuse5: $(cat "$work/daemon.log")"
    sleep 0.1
  done
  expect_lookup "$fuse5" "$work/images/Foreground.sqfs"
  kill -9 "$foreground_daemon" || fail "kill $foreground_daemon"
  wait "$foreground_daemon" 2>/dev/null
  foreground_daemon=
  expect_lookup "$fuse5"
  echo "squashfuse: passed"
}

fuse2fs_part() {
  fuse_ready fuse2fs "fuse2fs" || return
  mkdir -p "$work/FUSE Ext" || fail "mkdir"
  image7="$work/images/Ext Disk.img"
  truncate -s 8M "$image7" || fail "truncate"
  mkfs.ext4 -q -F "$image7" || fail "mkfs.ext4 $image7"
  start_fuse_daemon fuse2fs "../images/Ext Disk.img" "../FUSE Ext"
  fuse2="$work/FUSE Ext"
  expect_entities "$image7" - "$fuse2"
  expect_lookup "$fuse2" "$image7"
  echo "fuse2fs: passed"
  stopped_daemon_part
}

# A daemon that is stopped (kill -STOP) answers nothing, and no lookup may
# wait for it: another daemon is mounted on a folder of its mount, and what
# that one was given is judged from the mount table, never looked up there;
# its image, the stopped daemon's own and everyone else's are still found.
stopped_daemon_part() {
  command -v mksquashfs >/dev/null 2>&1 && command -v squashfuse >/dev/null 2>&1 ||
    { skipped "stopped daemon" "squashfuse or mksquashfs is not installed"; return; }
  mkdir -p "$work/inner" "$fuse2/Mounted Inside" || fail "mkdir"
  echo "inner" >"$work/inner/note.txt" || fail "writing content"
  image9="$work/images/Inner Image.sqfs"
  mksquashfs "$work/inner" "$image9" -quiet -noappend >/dev/null || fail "mksquashfs"
  start_fuse_daemon squashfuse "../images/Inner Image.sqfs" "../FUSE Ext/Mounted Inside"
  fuse9="$fuse2/Mounted Inside"
  expect_lookup "$fuse9" "$image9"
  daemon=$(fuse_daemon_of "$fuse2") || fail "no daemon found for $fuse2"
  kill -STOP "$daemon" || fail "kill -STOP $daemon"
  stopped_daemon=$daemon
  # Past the kernel's cache of the names on the stopped mount (a second by
  # default), any lookup there would be a request to the daemon.
  sleep 2
  expect_lookup "$fuse9" "$image9"
  expect_lookup "$fuse2" "$image7"
  expect_lookup "$mount1" "$image1"
  [ -n "$fuse1" ] && expect_lookup "$fuse1" "$image6"
  kill -CONT "$daemon" || fail "kill -CONT $daemon"
  stopped_daemon=
  echo "a stopped daemon beside other mounts: passed"
}

# The process whose /dev/fuse descriptor the kernel ties to the mount.
fuse_daemon_of() {
  connection=$(mountpoint -d "$1") || return 1
  connection=${connection#0:}
  for fdinfo in /proc/[0-9]*/fdinfo/*; do
    grep -qx "fuse_connection:	$connection" "$fdinfo" 2>/dev/null || continue
    pid=${fdinfo#/proc/}
    echo "${pid%%/*}"
    return 0
  done
  return 1
}

archivemount_part() {
  fuse_ready archivemount "archivemount tar" || return
  mkdir -p "$work/archived" "$work/FUSE Archive" || fail "mkdir"
  echo "archived" >"$work/archived/note.txt" || fail "writing content"
  image8="$work/images/Tar Archive.tar"
  tar -cf "$image8" -C "$work/archived" note.txt || fail "tar"
  start_fuse_daemon archivemount "../images/Tar Archive.tar" "../FUSE Archive"
  fuse3="$work/FUSE Archive"
  expect_entities "$image8" - "$fuse3"
  expect_lookup "$fuse3" "$image8"
  echo "archivemount: passed"
}

# bindfs started in $work with the arguments after HELD and VIEW, and a
# file of the folder it serves (HELD, under $work) held open through its
# mount VIEW: no image is listed for VIEW.
bindfs_holding() {
  held=$1 view=$2
  shift 2
  truncate -s 1M "$work/$held" || fail "truncate"
  (cd "$work" && bindfs "$@") >"$work/daemon.log" 2>&1 || fail "bindfs $*: $(cat "$work/daemon.log")"
  bindfs_mounts="$work/$view
$bindfs_mounts"
  mountpoint -q "$work/$view" || fail "bindfs $* did not mount $view"
  exec 3<"$work/$view/${held#*/}" || fail "opening ${held#*/} through bindfs $*"
  expect_lookup "$work/$view"
  exec 3<&-
}

# A FUSE mount that serves a folder, not an image: no image is listed for
# it, even while a file under it is open, so that the daemon holds a regular
# file of its own folder open.
bindfs_part() {
  fuse_ready bindfs "bindfs" || return
  mkdir -p "$work/Plain Folder" "$work/FUSE Folder" || fail "mkdir"
  truncate -s 1M "$work/Plain Folder/inside.img" || fail "truncate"
  start_fuse_daemon bindfs "../Plain Folder" "../FUSE Folder"
  fuse6="$work/FUSE Folder"
  exec 3<"$fuse6/inside.img" || fail "opening a file through bindfs"
  expect_lookup "$fuse6"
  exec 3<&-
  # A file in the folder named as the mount point, held open through it,
  # by a daemon started in the folder above with relative names: that the
  # name's text ends the held path ties nothing.
  mkdir -p "$work/Photos" "$work/View" || fail "mkdir"
  bindfs_holding Photos/View View Photos View
  # An option's value that names a file of the folder, held open through the
  # mount: bindfs goes into the folder it serves, where "ro" leads to that
  # very file.
  mkdir -p "$work/Shelf" "$work/Shelf View" || fail "mkdir"
  bindfs_holding Shelf/ro "Shelf View" -o ro Shelf "Shelf View"
  # Mounted over the folder it serves: its source and its mount point are
  # the mount's own place, and it works in the folder beneath.
  mkdir -p "$work/Over" || fail "mkdir"
  bindfs_holding Over/ro Over -o ro Over Over
  echo "bindfs: passed"
}

partitioned_part
btrfs_part
device_mapper_part
nbd_part
squashfuse_part
fuse2fs_part
archivemount_part
bindfs_part

echo "loop mount test passed"
