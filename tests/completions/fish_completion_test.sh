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
expect 'whichimage -n /' '/|/mnt/Backup Disk|/mnt/back\slash|/mnt/data|/sys'
expect 'whichimage -n /mnt/B' '/mnt/Backup Disk'
expect 'whichimage --n=/mnt/d' '--n=/mnt/data'
expect 'whichimage -n=/mnt/B' '-n=/mnt/Backup Disk'
expect 'whichimage --he' '--help'
expect 'whichimage -n /mnt/data -' '--help|-h|-n'
expect 'whichimage anything -' ''
expect 'whichimage -- -' ''
WHICHIMAGE_MOUNT_TABLE=/nonexistent WHICHIMAGE_VOLUMES="$scratch/Volumes" \
  expect "whichimage -n $scratch/Volumes/" "$scratch/Volumes/Backup Disk"

[ "$failures" -eq 0 ] || exit 1
echo PASS
