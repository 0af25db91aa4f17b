#!/bin/sh
# The fish completion, sourced into fish, offers through `complete -C` the
# mount points of a stand-in mount table (or volumes folder) after -n, the
# options while options may come, and nothing after the first argument that
# is not an option. fish escapes each candidate itself as it inserts it.
# Usage: fish_completion_test.sh SOURCE_DIR
source_dir=$1
PATH="$source_dir/.cache/fish/bin:$PATH"
command -v fish >/dev/null 2>&1 ||
  { echo "skipped: fish is not installed (scripts/install-deps says why)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/Volumes/Backup Disk"
: >"$scratch/Volumes/not a volume"

failures=0
# expect LINE OFFERED: the candidates, descriptions dropped, sorted and joined
# by "|".
expect() {
  offered=$(COMPLETION="$source_dir/completions/whichimage.fish" LINE=$1 \
    fish --no-config -c 'source $COMPLETION; complete -C $LINE' |
    cut -f 1 | LC_ALL=C sort | paste -s -d '|' -)
  if [ "$offered" != "$2" ]; then
    echo "FAIL: $1: offered \"$offered\", expected \"$2\""
    failures=$((failures + 1))
  fi
}

export WHICHIMAGE_MOUNT_TABLE="$source_dir/tests/completions/mounts"
# Only what an image can back, on a block device or served through FUSE: not
# /sys, /proc, /sys/fs/cgroup, /dev/pts, /run, /dev/shm nor an overlay.
expect 'whichimage -n /' '/|/mnt/Backup Disk|/mnt/back\slash|/mnt/data|/mnt/fuse plain|/mnt/squash'
expect 'whichimage -n /mnt/B' '/mnt/Backup Disk'
expect 'whichimage --n=/mnt/d' '--n=/mnt/data'
expect 'whichimage -n=/mnt/B' '-n=/mnt/Backup Disk'
expect 'whichimage --he' '--help'
expect 'whichimage -n /mnt/data -' '--help|-h|-n'
expect 'whichimage anything -' ''
expect 'whichimage -- -' ''
WHICHIMAGE_MOUNT_TABLE=/nonexistent WHICHIMAGE_VOLUMES="$scratch/Volumes" \
  expect "whichimage -n $scratch/Volumes/" "$scratch/Volumes/Backup Disk"

# Installed under a prefix of one's own, fish loads the script by itself from
# PREFIX/share/fish/vendor_completions.d when PREFIX/share is in
# XDG_DATA_DIRS, from ~/.local/share/fish/vendor_completions.d (the prefix
# ~/.local), and from ~/.config/fish/completions. It loads a command's completions only once the command is
# on PATH. (docs/PACKAGING.md, cmake --install)
mkdir -p "$scratch/prefix/share/fish/vendor_completions.d" "$scratch/prefix/bin" \
  "$scratch/home/.local/share/fish/vendor_completions.d" "$scratch/config/.config/fish/completions"
cp "$source_dir/completions/whichimage.fish" "$scratch/prefix/share/fish/vendor_completions.d/"
cp "$source_dir/completions/whichimage.fish" "$scratch/home/.local/share/fish/vendor_completions.d/"
cp "$source_dir/completions/whichimage.fish" "$scratch/config/.config/fish/completions/"
printf '#!/bin/sh\n' >"$scratch/prefix/bin/whichimage"
chmod +x "$scratch/prefix/bin/whichimage"
# loaded HOME XDG_DATA_DIRS: the candidates an installed script gives.
loaded() {
  HOME=$1 XDG_DATA_DIRS=$2 PATH="$scratch/prefix/bin:$PATH" XDG_CONFIG_HOME="$1/.config" \
    fish -c 'complete -C "whichimage -n /mnt/B"' 2>&1
}
for found in "$(loaded "$scratch/nohome" "$scratch/prefix/share:/usr/share")" \
  "$(loaded "$scratch/home" /usr/share)" "$(loaded "$scratch/config" /usr/share)"; do
  if [ "$found" != "/mnt/Backup Disk" ]; then
    echo "FAIL: installed under a prefix, fish completed \"$found\""
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo PASS
