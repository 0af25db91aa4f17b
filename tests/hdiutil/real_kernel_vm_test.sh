#!/bin/sh
# End to end on a real Debian kernel: boots the kernel that scripts/install-deps
# unpacked into .cache/kernel under QEMU (software emulation), with this
# machine's / shared read-only over 9p under a tmpfs overlay, so that the
# guest runs this machine's own programs and build; there, as root,
# real_kernel_guest.sh sets up each stack of block devices (loop, partitions,
# LUKS, LVM, qemu-nbd) that this machine's kernel may not have, and checks
# what whichimage prints for it.
#
# Needs an x86-64 Linux host, qemu-system-x86_64, a static busybox (for the
# initramfs), kmod's modprobe and the unpacked kernel; without them it reports
# itself skipped (77) with the reason. A stack whose tools the guest lacks is
# reported skipped ("SKIPPED (stack): reason") while the others run.
#
# usage: real_kernel_vm_test.sh WHICHIMAGE HDIUTIL
set -u

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: real_kernel_vm_test.sh WHICHIMAGE HDIUTIL"
# The guest sees this machine's paths from its own folder: absolute names only.
absolute() {
  (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd -P)" "$(basename "$1")")
}
[ -x "$1" ] || fail "no executable whichimage at $1"
[ -x "$2" ] || fail "no executable hdiutil at $2"
whichimage=$(absolute "$1")
hdiutil=$(absolute "$2")
here=$(cd "$(dirname "$0")" && pwd -P)
guest_script="$here/real_kernel_guest.sh"
repo=$(cd "$here/../.." && pwd -P)
# Resolved: the guest's init follows no link of this machine's.
kernel_dir=$(cd "$repo/.cache/kernel" 2>/dev/null && pwd -P)

# The packages as scripts/install-deps unpacks them where installing them
# would upgrade installed ones: QEMU, busybox and kmod for this machine, the
# others for the guest.
for package in qemu-system-x86 busybox-static kmod; do
  [ -d "$repo/.cache/$package/wrappers" ] && PATH="$repo/.cache/$package/wrappers:$PATH"
done
guest_tools=""
for package in kmod qemu-utils cryptsetup-bin lvm2; do
  [ -d "$repo/.cache/$package/wrappers" ] &&
    guest_tools="$guest_tools${guest_tools:+:}$repo/.cache/$package/wrappers"
done
[ "$(uname -s)" = Linux ] || skip "the guest shares this machine's programs: Linux only"
[ "$(uname -m)" = x86_64 ] || skip "the unpacked kernel and the programs it shares are x86-64's"
command -v qemu-system-x86_64 >/dev/null 2>&1 ||
  skip "qemu-system-x86_64 is not installed (scripts/install-deps says what it left out and why)"
{ [ -n "$kernel_dir" ] && [ -r "$kernel_dir/vmlinux" ]; } ||
  skip "no kernel in .cache/kernel (scripts/install-deps test downloads and unpacks Debian's)"
version=$(cat "$kernel_dir/version" 2>/dev/null)
modules="$kernel_dir/lib/modules/$version"
{ [ -n "$version" ] && [ -r "$modules/modules.dep" ]; } ||
  skip "the unpacked kernel in .cache/kernel has no modules.dep (scripts/install-deps test makes it)"
command -v modprobe >/dev/null 2>&1 || skip "modprobe (kmod) is not installed"
# The program itself, not the wrapper of an unpacked one.
if [ -e "$repo/.cache/busybox-static/libexec/busybox" ]; then
  busybox=$(readlink -f "$repo/.cache/busybox-static/libexec/busybox")
else
  busybox=$(command -v busybox 2>/dev/null)
fi
[ -n "$busybox" ] || skip "busybox is not installed (busybox-static, for the initramfs)"
# The initramfs holds no libraries.
LC_ALL=C ldd "$busybox" 2>&1 | grep -q 'not a dynamic executable' ||
  skip "$busybox is not linked statically (the initramfs needs busybox-static's)"

work=
qemu_pid=
cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null
    wait "$qemu_pid" 2>/dev/null
  fi
  [ -n "$work" ] && rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

work=$(mktemp -d "${TMPDIR:-/tmp}/whichimage-vm-XXXXXX") || fail "mktemp"

# -- The initramfs: busybox, the modules that reach the shared /, and an init
# that mounts it and runs the guest's script in it. Everything else the
# guest loads with this machine's modprobe, from the unpacked kernel's
# modules.
initramfs="$work/initramfs"
mkdir -p "$initramfs/bin" "$initramfs/modules" "$initramfs/proc" "$initramfs/dev" \
  "$initramfs/host" "$initramfs/upper" "$initramfs/root" || fail "mkdir"
cp "$busybox" "$initramfs/bin/busybox" || fail "cp $busybox"
: >"$initramfs/modules/order"
for module in virtio_pci virtio_rng 9pnet_virtio 9p overlay; do
  modprobe -d "$kernel_dir" -S "$version" --show-depends "$module" >"$work/depends" 2>&1 ||
    fail "modprobe --show-depends $module: $(cat "$work/depends")"
  # "insmod /path/NAME.ko ", dependencies first (the path may hold blanks);
  # "builtin NAME" needs nothing.
  sed -n 's/^insmod \(.*\.ko\) *$/\1/p' "$work/depends" | while IFS= read -r file; do
    base=$(basename "$file")
    grep -qx "$base" "$initramfs/modules/order" && continue
    cp "$file" "$initramfs/modules/" || exit 1
    echo "$base" >>"$initramfs/modules/order"
  done || fail "copying the modules"
done

# Single quotes around a name, for the configuration the init reads.
quoted() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}
{
  echo "modules=$(quoted "$modules")"
  echo "version=$(quoted "$version")"
  echo "guest_script=$(quoted "$guest_script")"
  echo "whichimage=$(quoted "$whichimage")"
  echo "hdiutil=$(quoted "$hdiutil")"
  echo "user_shell=$(quoted "${SHELL:-/bin/sh}")"
  echo "guest_tools=$(quoted "$guest_tools")"
} >"$initramfs/settings"

cat >"$initramfs/init" <<'EOF'
#!/bin/busybox sh
# Mounts this machine's / (9p, read-only) under a tmpfs and makes it the
# root: the kernel runs modprobe from PID 1's root when it loads a module
# itself (a cipher, a filesystem). There the guest's script runs; then the
# VM powers off. Only /run gets a tmpfs of its own (what is there describes
# this machine's processes, not the guest's): the build and the scripts may
# be anywhere else, /tmp included.
bb=/bin/busybox
$bb mount -t proc proc /proc
$bb mount -t devtmpfs dev /dev
. /settings
while read -r module; do
  $bb insmod "/modules/$module" || echo "init: insmod $module failed"
done </modules/order
if ! { $bb mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose host /host &&
  $bb mount -t tmpfs upper /upper &&
  $bb mkdir -p /upper/data /upper/work &&
  $bb mount -t overlay -o lowerdir=/host,upperdir=/upper/data,workdir=/upper/work root /root &&
  $bb mount -t proc proc /root/proc &&
  $bb mount -t sysfs sys /root/sys &&
  $bb mount -t devtmpfs dev /root/dev &&
  $bb mount -t tmpfs run /root/run &&
  $bb mkdir -p "/root/lib/modules/$version" &&
  $bb mount --bind "/root$modules" "/root/lib/modules/$version" &&
  $bb cp /bin/busybox /settings /root/run/; }; then
  echo "init: the shared / could not be mounted"
  $bb poweroff -f
fi
$bb umount /proc
$bb umount /dev
# The guest's script runs as a child of PID 1, which powers off after it.
# shellcheck disable=SC2016 # for the shell after the switch
exec $bb switch_root /root /run/busybox sh -c '. /run/settings
  SHELL=$user_shell HOME=/root GUEST_TOOLS=$guest_tools /bin/sh "$guest_script" "$whichimage" "$hdiutil" \
    /dev/ttyS1
  /run/busybox sync
  /run/busybox poweroff -f'
EOF
chmod +x "$initramfs/init" || fail "chmod"
(cd "$initramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initramfs.gz" ||
  fail "making the initramfs"

# -- The VM. KVM is not used: on these machines /dev/kvm opens but guests
# crash or crawl. The kernel's uncompressed image boots directly (its PVH
# entry), which saves its decompression under emulation; the random-number
# device spares mkfs and cryptsetup their wait for entropy. The console is
# this script's output; the results come on the second serial port.
: >"$work/results"
echo "booting Debian's kernel $version under QEMU"
started=$(date +%s)
timeout 180 qemu-system-x86_64 -accel tcg -smp 2 -m 1024 -nodefaults -nographic -no-reboot \
  -kernel "$kernel_dir/vmlinux" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap" \
  -device virtio-rng-pci -serial stdio -serial "file:$work/results" </dev/null &
qemu_pid=$!
wait "$qemu_pid"
qemu_status=$?
qemu_pid=
echo
echo "the VM ran for $(($(date +%s) - started)) s (qemu: status $qemu_status)"

tr -d '\r' <"$work/results" >"$work/lines"
grep -q '^guest done$' "$work/lines" ||
  fail "the guest did not finish (qemu status $qemu_status; its console is above)"
passed=$(grep -c '^passed: ' "$work/lines")
failed=$(grep -c '^FAILED ' "$work/lines")
skipped=$(grep -c '^SKIPPED ' "$work/lines")
echo "== stacks: $passed passed, $failed failed, $skipped skipped"
grep -e '^passed: ' -e '^FAILED ' -e '^SKIPPED ' "$work/lines"
[ "$failed" -eq 0 ] || exit 1
[ "$passed" -gt 0 ] || skip "every stack was skipped"
echo "real kernel test passed"
