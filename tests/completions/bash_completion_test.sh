#!/bin/sh
# The bash completion, sourced into bash and called as bash calls it, offers
# the mount points of a stand-in mount table (or volumes folder) after -n,
# escaped for the command line, the options while options may come, and
# nothing after the first argument that is not an option.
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
# expect "WORDS BEFORE THE CURSOR..." "WORD UNDER IT" "OFFERED|..."
expect() {
  local expected=$3 offered
  COMP_WORDS=(whichimage $1 "$2")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _whichimage
  offered=$(IFS="|"; printf "%s" "${COMPREPLY[*]}")
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: whichimage $1 [$2]: offered \"$offered\", expected \"$expected\""
    failures=$((failures + 1))
  fi
}
export WHICHIMAGE_MOUNT_TABLE=$1/tests/completions/mounts
expect "-n" "/" "/sys|/mnt/Backup\\ Disk|/mnt/data|/mnt/back\\\\slash|/"
expect "-n" "/mnt/B" "/mnt/Backup\\ Disk"
expect "-n" "/mnt/Backup\\ D" "/mnt/Backup\\ Disk"
expect "-n" "\"/mnt/B" "/mnt/Backup Disk"
expect "--n" "/mnt/d" "/mnt/data"
expect "-n" "=" "/sys|/mnt/Backup\\ Disk|/mnt/data|/mnt/back\\\\slash|/"
expect "-n =" "/mnt/B" "/mnt/Backup\\ Disk"
expect "" "--n=/mnt/B" "--n=/mnt/Backup\\ Disk"
expect "" "-n=/mnt/d" "-n=/mnt/data"
expect "" "" "-n|-h|--help"
expect "" "--h" "--help"
expect "-n /mnt/data" "-" "-n|-h|--help"
expect "-n = /mnt/data" "-" "-n|-h|--help"
expect "-n -h" "-" "-n|-h|--help"
expect "anything" "-" ""
expect "--" "-" ""
expect "-" "-" ""
expect "-n / anything" "" ""
expect "-n = / anything" "/" ""
WHICHIMAGE_MOUNT_TABLE=/nonexistent WHICHIMAGE_VOLUMES=$volumes expect "-n" "" "$volumes/Backup\\ Disk"
registered=$(complete -p whichimage)
[ "$registered" = "complete -F _whichimage whichimage" ] ||
  { echo "FAIL: registered as: $registered"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo PASS
' bash "$source_dir" "$scratch/Volumes"
