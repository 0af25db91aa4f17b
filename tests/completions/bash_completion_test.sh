#!/bin/sh
# The bash completion, sourced into bash and called as readline calls it (the
# line up to the cursor in COMP_LINE and COMP_POINT), offers the mount points
# of a stand-in mount table (or volumes folder) after -n, as the text that
# replaces what readline takes for the word (after an open quote, or after
# the last word-break character) followed by the rest of the name, quoted for
# the quoting open at the cursor; the options while options may come; and
# nothing after the first argument that is not an option.
# typed_completion_test.py types awkward names at a real bash.
# Usage: bash_completion_test.sh SOURCE_DIR
source_dir=$1
command -v bash >/dev/null 2>&1 || { echo "skipped: bash is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/Volumes/Backup Disk"
: >"$scratch/Volumes/not a volume"

bash -c '
source "$1/completions/whichimage.bash" || exit 1
volumes=$2
failures=0
q=$(printf "\047")
# expect "LINE UP TO THE CURSOR" "OFFERED|..."
expect() {
  local offered
  COMP_LINE=$1 COMP_POINT=${#1}
  _whichimage
  offered=$(IFS="|"; printf "%s" "${COMPREPLY[*]}")
  if [ "$offered" != "$2" ]; then
    echo "FAIL: [$1]: offered \"$offered\", expected \"$2\""
    failures=$((failures + 1))
  fi
}
export WHICHIMAGE_MOUNT_TABLE=$1/tests/completions/mounts
# Only what an image can back, on a block device or served through FUSE: not
# /sys, /proc, /sys/fs/cgroup, /dev/pts, /run, /dev/shm nor an overlay.
expect "whichimage -n /" "/mnt/Backup\\ Disk|/mnt/data|/mnt/back\\\\slash|/mnt/squash|/mnt/fuse\\ plain|/"
expect "whichimage -n /mnt/B" "/mnt/Backup\\ Disk"
expect "whichimage -n /mnt/Backup\\ D" "/mnt/Backup\\ Disk"
expect "whichimage -n /mnt/back\\\\" "/mnt/back\\\\slash"
expect "whichimage -n \"/mnt/B" "/mnt/Backup Disk\""
expect "whichimage -n \"/mnt/back" "/mnt/back\\\\slash\""
expect "whichimage -n ${q}/mnt/B" "/mnt/Backup Disk${q}"
expect "whichimage -n \$${q}/mnt/back" "/mnt/back\\\\slash${q}"
expect "whichimage -n /mnt/\"B\"ack" "/mnt/\"B\"ackup\\ Disk"
expect "whichimage --n /mnt/d" "/mnt/data"
expect "whichimage --n=/mnt/B" "/mnt/Backup\\ Disk"
expect "whichimage -n=/mnt/d" "/mnt/data"
expect "whichimage -n=\"/mnt/d" "/mnt/data\""
expect "whichimage " "-n|-h|--help"
expect "whichimage --h" "--help"
expect "whichimage -n /mnt/data -" "-n|-h|--help"
expect "whichimage -n=/mnt/data -" "-n|-h|--help"
expect "whichimage -n /mnt/data --n=/mnt/d" "/mnt/data"
expect "whichimage -h -" "-n|-h|--help"
expect "whichimage anything -" ""
expect "whichimage -- -" ""
expect "whichimage - -" ""
expect "whichimage -n / anything " ""
expect "whichimage -n /mnt/x\\" ""
COMP_WORDBREAKS=" " expect "whichimage -n=/mnt/d" "-n=/mnt/data"
WHICHIMAGE_MOUNT_TABLE=/nonexistent WHICHIMAGE_VOLUMES=$volumes expect "whichimage -n " "$volumes/Backup\\ Disk"
shopt -s failglob
WHICHIMAGE_MOUNT_TABLE=/nonexistent WHICHIMAGE_VOLUMES=$volumes/none expect "whichimage -n " ""
# Of several, readline inserts what they share as written: never part of a
# spelling (here of a control byte), which would leave a quote open on the
# line; a backslash spelled whole is shared whole.
printf "%s\n" "/dev/x /mnt/c/a\\011b ext4 rw 0 0" "/dev/x /mnt/c/a\\012b ext4 rw 0 0" \
  >"$volumes/../controls"
printf "%s\n" "/dev/x /mnt/b/a\\134b ext4 rw 0 0" "/dev/x /mnt/b/a\\134c ext4 rw 0 0" \
  >"$volumes/../backslashes"
WHICHIMAGE_MOUNT_TABLE=$volumes/../controls expect "whichimage -n /mnt/c/" \
  "/mnt/c/a\$${q}\\011${q}b|/mnt/c/a\$${q}\\012${q}b|/mnt/c/a"
WHICHIMAGE_MOUNT_TABLE=$volumes/../backslashes expect "whichimage -n /mnt/b/" \
  "/mnt/b/a\\\\b|/mnt/b/a\\\\c"
registered=$(complete -p whichimage)
[ "$registered" = "complete -F _whichimage whichimage" ] ||
  { echo "FAIL: registered as: $registered"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
' bash "$source_dir" "$scratch/Volumes" || exit 1

# Installed under a prefix of one's own, the bash-completion package loads
# the script by itself, at the first Tab after "whichimage", from
# ~/.local/share/bash-completion/completions (the prefix ~/.local) and from
# PREFIX/share/bash-completion/completions when PREFIX/share is in
# XDG_DATA_DIRS. (docs/PACKAGING.md, cmake --install)
package=/usr/share/bash-completion/bash_completion
if [ -r "$package" ]; then
  for dir in "$scratch/home/.local/share" "$scratch/prefix/share"; do
    mkdir -p "$dir/bash-completion/completions"
    cp "$source_dir/completions/whichimage.bash" "$dir/bash-completion/completions/whichimage"
  done
  for place in "HOME=$scratch/home" "XDG_DATA_DIRS=$scratch/prefix/share:/usr/share"; do
    found=$(env -u BASH_COMPLETION_USER_DIR -u XDG_DATA_HOME HOME="$scratch/nohome" "$place" \
      bash -c '. "$1"; _completion_loader whichimage; complete -p whichimage' bash "$package" 2>&1)
    if [ "$found" != "complete -F _whichimage whichimage" ]; then
      echo "FAIL: with $place, bash-completion loaded: $found"
      exit 1
    fi
  done
else
  echo "the bash-completion package is not installed: its loading is not tried"
fi
echo PASS
