#!/bin/sh
# The guest half of real_kernel_vm_test.sh: runs as root in the VM, on the
# host's own programs (its / shared read-only, under a tmpfs overlay), with
# the guest kernel's modules where modprobe looks. Each stack of block
# devices is set up on images in the guest's /tmp and mounted, and
# whichimage, running our hdiutil through the user's shell, must print the
# image's absolute path. A stack whose tools are missing is skipped with the
# reason; a stack that fails says why, and the others still run.
#
# Each result line goes to standard output (the console) and to RESULTS, as
# "passed: STACK", "FAILED (STACK): WHY" or "SKIPPED (STACK): WHY"; the last
# line there is "guest done".
#
# usage: [GUEST_TOOLS=FOLDER:...] real_kernel_guest.sh WHICHIMAGE HDIUTIL RESULTS
# GUEST_TOOLS: the folders of the tools that scripts/install-deps unpacked
# instead of installing them, searched first.
set -u
whichimage=$1
hdiutil=$2
results=$3

PATH=${GUEST_TOOLS:+$GUEST_TOOLS:}/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
# The kernel runs /sbin/modprobe to load what it needs itself, unless told
# of another: kmod's as unpacked.
if [ ! -x /sbin/modprobe ] && command -v modprobe >/dev/null 2>&1; then
  command -v modprobe >/proc/sys/kernel/modprobe
fi
# No udev runs here: libdevmapper makes the nodes in /dev/mapper itself.
DM_DISABLE_UDEV=1
export DM_DISABLE_UDEV

report() {
  printf '%s\n' "$*"
  printf '%s\n' "$*" >>"$results"
}

# The images on a tmpfs of their own, not on the guest's overlay root: each
# is then what it is on a user's machine, a file of an ordinary filesystem.
work=/tmp/whichimage-vm
if ! { mkdir -p "$work" && mount -t tmpfs images "$work" &&
  mkdir -p "$work/bin" "$work/images" "$work/mnt"; }; then
  report "FAILED (setup): no tmpfs on $work"
  report "guest done"
  exit 1
fi
ln -s "$hdiutil" "$work/bin/hdiutil"
printf 'not a secret\n' >"$work/key"

for module in loop dm_mod dm_crypt nbd; do
  case $module in
    nbd) modprobe nbd nbds_max=8 2>"$work/modprobe.log" ;;
    *) modprobe "$module" 2>"$work/modprobe.log" ;;
  esac || report "note: modprobe $module: $(cat "$work/modprobe.log")"
done

# LVM with a configuration of its own: no udev to wait for or ask, no
# devices file (every device may be a physical volume), no backups to write.
mkdir -p "$work/lvm" /run/lock/lvm /run/cryptsetup
cat >"$work/lvm/lvm.conf" <<'EOF'
devices {
  use_devicesfile = 0
  obtain_device_list_from_udev = 0
  external_device_info_source = "none"
}
activation {
  udev_sync = 0
  udev_rules = 0
  verify_udev_operations = 1
  monitoring = 0
}
backup {
  backup = 0
  archive = 0
}
EOF
LVM_SYSTEM_DIR="$work/lvm"
export LVM_SYSTEM_DIR

# The failing step of a stack, and what it printed.
why=
# run DESCRIPTION COMMAND...: the command, quietly; on failure $why says what
# failed and the stack returns.
run() {
  run_what=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    why="$run_what: $(tr '\n' ' ' <"$work/step.log" | cut -c 1-300)"
    return 1
  fi
}

# needs STACK TOOL...: 0 when every tool is here, else the stack is skipped.
# @dm and @nbd stand for the kernel's device-mapper and nbd devices.
needs() {
  needs_stack=$1
  shift
  for tool in "$@"; do
    case $tool in
      @dm) dmsetup version >/dev/null 2>&1 ||
        { report "SKIPPED ($needs_stack): the kernel has no device-mapper (dmsetup version fails)"; return 1; } ;;
      @nbd) [ -e /sys/block/nbd0 ] ||
        { report "SKIPPED ($needs_stack): the kernel has no nbd devices"; return 1; } ;;
      *) command -v "$tool" >/dev/null 2>&1 ||
        { report "SKIPPED ($needs_stack): $tool is not installed" \
          "(scripts/install-deps says what it left out and why)"; return 1; } ;;
    esac
  done
}

# lookup PLACE IMAGE: whichimage through the user's shell must print IMAGE.
user_shell=${SHELL:-/bin/sh}
[ -x "$user_shell" ] || user_shell=/bin/sh
lookup() {
  PATH="$work/bin:$PATH" SHELL="$user_shell" "$whichimage" -n "$1" >"$work/output" 2>"$work/errors"
  lookup_status=$?
  printf '%s\n' "$2" >"$work/expected"
  if [ "$lookup_status" -ne 0 ]; then
    why="whichimage -n '$1': status $lookup_status: $(cat "$work/errors")"
    return 1
  fi
  if ! cmp -s "$work/output" "$work/expected"; then
    why="whichimage -n '$1' printed '$(cat "$work/output")', expected '$2'"
    # The listing it read, on the console, for the log.
    echo "== hdiutil info -plist, for $1:"
    "$hdiutil" info -plist 2>&1
    return 1
  fi
}

# wait_for_node DEVICE: waits up to 5 s for the node of a block device that
# the kernel has just made (devtmpfs makes it, as no udev runs).
wait_for_node() {
  tries=0
  until [ -b "$1" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || { why="no node $1"; return 1; }
    sleep 0.1
  done
}

# shellcheck source=tests/hdiutil/partition_table.sh
. "$(dirname "$0")/partition_table.sh"

# attach [OPTION...] IMAGE: a free loop device attached to IMAGE, named in
# $loop.
attach() {
  if ! loop=$(losetup -f --show "$@" 2>"$work/step.log"); then
    why="losetup $*: $(cat "$work/step.log")"
    return 1
  fi
}

# new_image NAME MEBIBYTES: an empty raw image in the images folder, named
# in $image.
new_image() {
  image="$work/images/$1"
  run "truncate $image" truncate -s "$2M" "$image"
}

# mount_on PLACE DEVICE [OPTION...]: the ext4 filesystem on DEVICE mounted
# on PLACE. The type is named: the kernel then loads ext4 itself.
mount_on() {
  mount_place=$1
  mount_device=$2
  shift 2
  mkdir -p "$mount_place" && run "mount $mount_device" mount -t ext4 "$@" "$mount_device" "$mount_place"
}
# make_and_mount PLACE DEVICE: an ext4 filesystem made on DEVICE and mounted.
make_and_mount() {
  run "mkfs.ext4 $2" mkfs.ext4 -q -F "$2" && mount_on "$1" "$2"
}

luks_format() {
  # PBKDF2 with few iterations: a guest under emulation would spend seconds
  # in the default key derivation.
  run "cryptsetup luksFormat $1" cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 \
    --pbkdf-force-iterations 1000 --key-file "$work/key" "$1"
}
luks_open() {
  run "cryptsetup open $1" cryptsetup open --key-file "$work/key" "$1" "$2" &&
    wait_for_node "/dev/mapper/$2"
}

# lvm_volume DEVICE GROUP MEBIBYTES: a volume group on DEVICE with one
# active logical volume "data" of that size, /dev/mapper/GROUP-data.
lvm_volume() {
  run "pvcreate $1" lvm pvcreate -q "$1" &&
    run "vgcreate $2" lvm vgcreate -q "$2" "$1" &&
    run "lvcreate $2/data" lvm lvcreate -q -Zn -Wn -L "$3M" -n data "$2" &&
    wait_for_node "/dev/mapper/$2-data"
}

# The next nbd device that no server holds.
next_nbd=0
free_nbd() {
  nbd=/dev/nbd$next_nbd
  next_nbd=$((next_nbd + 1))
  wait_for_node "$nbd"
}

# serve_qcow2 IMAGE DEVICE: qemu-nbd serves IMAGE (as named: relative names
# resolve against the caller's folder) on DEVICE, connected when it returns.
serve_qcow2() {
  run "qemu-nbd -c $2 $1" qemu-nbd -f qcow2 -c "$2" "$1" || return
  tries=0
  until [ -e "/sys/block/${2#/dev/}/pid" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { why="$2 did not connect"; return 1; }
    sleep 0.1
  done
}

# partition_nbd DEVICE: one partition from sector 2048 on DEVICE, whose first
# partition's node is then $partition. Without udev the kernel's scan can
# race the server's connection, so the table is read again until the
# partition shows.
partition_nbd() {
  sectors=$(($(blockdev --getsize64 "$1") / 512))
  run "writing the partition table of $1" write_partition_table "$1" 2048 $((sectors - 2048)) ||
    return
  name=${1#/dev/}
  tries=0
  until [ -e "/sys/block/$name/${name}p1" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || { why="the kernel shows no ${name}p1"; return 1; }
    blockdev --rereadpt "$1" 2>/dev/null
    sleep 0.1
  done
  partition="${1}p1"
  wait_for_node "$partition"
}

new_qcow2() {
  image="$work/images/$1"
  run "qemu-img create $image" qemu-img create -q -f qcow2 "$image" "$2M"
}

# -- The stacks. Each sets up, mounts and looks up; nothing is undone, as
# the VM ends with them.

plain_loop() {
  new_image plain.img 16 &&
    run "mkfs.ext4 $image" mkfs.ext4 -q -F "$image" &&
    attach "$image" &&
    mount_on "$work/mnt/plain" "$loop" &&
    lookup "$work/mnt/plain" "$image"
}

# Of the plain loop device's mount.
bind_mount() {
  mountpoint -q "$work/mnt/plain" || { why="the plain loop device is not mounted"; return 1; }
  mkdir -p "$work/mnt/bound" &&
    run "mount --bind" mount --bind "$work/mnt/plain" "$work/mnt/bound" &&
    lookup "$work/mnt/bound" "$work/images/plain.img"
}

loop_partition() {
  new_image parted.img 32 &&
    run "writing the partition table" write_partition_table "$image" 2048 8192 10240 55296 &&
    attach -P "$image" &&
    wait_for_node "${loop}p2" &&
    make_and_mount "$work/mnt/partition" "${loop}p2" &&
    lookup "$work/mnt/partition" "$image"
}

read_only_loop() {
  new_image read-only.img 16 &&
    run "mkfs.ext4 $image" mkfs.ext4 -q -F "$image" &&
    attach -r "$image" &&
    mount_on "$work/mnt/read-only" "$loop" -o ro &&
    lookup "$work/mnt/read-only" "$image"
}

blank_names() {
  mkdir -p "$work/images/My Disk Images" &&
    image="$work/images/My Disk Images/Backup  Disk .img" &&
    run "truncate $image" truncate -s 16M "$image" &&
    run "mkfs.ext4 $image" mkfs.ext4 -q -F "$image" &&
    attach "$image" &&
    mount_on "$work/mnt/Backup Disk" "$loop" &&
    lookup "$work/mnt/Backup Disk" "$image"
}

luks_on_loop() {
  # cryptsetup attaches the file to a loop device itself.
  new_image luks.img 32 &&
    luks_format "$image" &&
    luks_open "$image" vm-luks &&
    make_and_mount "$work/mnt/luks" /dev/mapper/vm-luks &&
    lookup "$work/mnt/luks" "$image"
}

lvm_on_loop() {
  new_image lvm.img 32 &&
    attach "$image" &&
    lvm_volume "$loop" vmlvm 8 &&
    make_and_mount "$work/mnt/lvm" /dev/mapper/vmlvm-data &&
    lookup "$work/mnt/lvm" "$image"
}

luks_on_lvm() {
  new_image luks-on-lvm.img 48 &&
    attach "$image" &&
    lvm_volume "$loop" vmlower 28 &&
    luks_format /dev/mapper/vmlower-data &&
    luks_open /dev/mapper/vmlower-data vm-luks-lvm &&
    make_and_mount "$work/mnt/luks-on-lvm" /dev/mapper/vm-luks-lvm &&
    lookup "$work/mnt/luks-on-lvm" "$image"
}

lvm_on_luks() {
  new_image lvm-on-luks.img 48 &&
    luks_format "$image" &&
    luks_open "$image" vm-lvm-luks &&
    lvm_volume /dev/mapper/vm-lvm-luks vmupper 8 &&
    make_and_mount "$work/mnt/lvm-on-luks" /dev/mapper/vmupper-data &&
    lookup "$work/mnt/lvm-on-luks" "$image"
}

nbd_whole() {
  new_qcow2 whole.qcow2 32 &&
    free_nbd &&
    serve_qcow2 "$image" "$nbd" &&
    make_and_mount "$work/mnt/nbd-whole" "$nbd" &&
    lookup "$work/mnt/nbd-whole" "$image"
}

nbd_partition() {
  new_qcow2 parted.qcow2 32 &&
    free_nbd &&
    serve_qcow2 "$image" "$nbd" &&
    partition_nbd "$nbd" &&
    make_and_mount "$work/mnt/nbd-partition" "$partition" &&
    lookup "$work/mnt/nbd-partition" "$image"
}

# Started from the image's folder with the image's bare name; once it has
# connected, qemu-nbd leaves that folder for /.
nbd_relative() {
  mkdir -p "$work/images/relative" &&
    new_qcow2 relative/disk.qcow2 32 &&
    free_nbd &&
    cd "$work/images/relative" && serve_qcow2 disk.qcow2 "$nbd" && cd / &&
    partition_nbd "$nbd" &&
    make_and_mount "$work/mnt/nbd-relative" "$partition" &&
    lookup "$work/mnt/nbd-relative" "$image"
}

luks_on_nbd_partition() {
  new_qcow2 luks.qcow2 48 &&
    free_nbd &&
    serve_qcow2 "$image" "$nbd" &&
    partition_nbd "$nbd" &&
    luks_format "$partition" &&
    luks_open "$partition" vm-luks-nbd &&
    make_and_mount "$work/mnt/luks-on-nbd" /dev/mapper/vm-luks-nbd &&
    lookup "$work/mnt/luks-on-nbd" "$image"
}

# stack NAME FUNCTION TOOL...: one stack, with its result reported.
stack() {
  stack_name=$1
  stack_function=$2
  shift 2
  needs "$stack_name" "$@" || return 0
  why=
  if "$stack_function"; then
    report "passed: $stack_name"
  else
    report "FAILED ($stack_name): ${why:-see the console above}"
  fi
}

report "guest kernel $(uname -r)"
stack "plain loop" plain_loop losetup mkfs.ext4
stack "bind mount" bind_mount losetup mkfs.ext4
stack "partition of a loop device" loop_partition losetup mkfs.ext4
stack "read-only loop" read_only_loop losetup mkfs.ext4
stack "names with blanks" blank_names losetup mkfs.ext4
stack "LUKS2 on loop" luks_on_loop cryptsetup dmsetup @dm
stack "LVM on loop" lvm_on_loop lvm dmsetup @dm
stack "LUKS on LVM" luks_on_lvm lvm cryptsetup dmsetup @dm
stack "LVM on LUKS" lvm_on_luks lvm cryptsetup dmsetup @dm
stack "qemu-nbd, qcow2 whole" nbd_whole qemu-nbd qemu-img blockdev @nbd
stack "qemu-nbd, qcow2 partition" nbd_partition qemu-nbd qemu-img blockdev @nbd
stack "qemu-nbd, relative name" nbd_relative qemu-nbd qemu-img blockdev @nbd
stack "LUKS on an nbd partition" luks_on_nbd_partition qemu-nbd qemu-img cryptsetup @nbd dmsetup @dm
report "guest done"
