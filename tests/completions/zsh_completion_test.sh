#!/bin/sh
# The zsh completion, loaded by compinit in an interactive zsh on a
# pseudo-terminal, completes each command line as a user's Tab would; every
# match is inserted (quoted as zsh quotes it), so the line shows what was
# offered. Mount points come from a stand-in mount table or volumes folder.
# Usage: zsh_completion_test.sh SOURCE_DIR
source_dir=$1
command -v zsh >/dev/null 2>&1 ||
  { echo "skipped: zsh is not installed (scripts/install-deps says why)"; exit 77; }
zsh -fc 'zmodload zsh/zpty' 2>/dev/null ||
  { echo "skipped: this zsh has no zsh/zpty module"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/Volumes/Backup Disk"
: >"$scratch/Volumes/not a volume"

# complete.zsh LINES OUTPUT: each line of LINES as completed, one a line in
# OUTPUT.
cat >"$scratch/complete.zsh" <<'ZSH'
zmodload zsh/zpty
lines=("${(@f)$(<$1)}") output=$2
: >$output
zpty -b completing "zsh -f -i"
zpty -w completing "PS1=''; fpath=(${(q)COMPLETIONS} \$fpath); autoload -Uz compinit; compinit -u -D"
# A key that completes the line, inserting every match, and writes it out.
zpty -w completing "insert_all() { compstate[insert]=all }
complete_and_write() {
  comppostfuncs=(insert_all); zle complete-word
  print -r -- \"\$BUFFER\" >>${(q)output}; BUFFER=
}
zle -N complete_and_write; bindkey '^T' complete_and_write"
for line in $lines; do zpty -w -n completing "$line"$'\x14'; done
for tries in {1..300}; do
  (( $(wc -l <$output) >= $#lines )) && break
  sleep 0.1
done
zpty -d completing
ZSH

failures=0
# check NAME LINE COMPLETED [LINE COMPLETED]...: runs of blanks count as one.
check() {
  name=$1
  shift
  : >"$scratch/lines"
  : >"$scratch/expected"
  while [ $# -ge 2 ]; do
    printf '%s\n' "$1" >>"$scratch/lines"
    printf '%s\n' "$2" | tr -s ' ' >>"$scratch/expected"
    shift 2
  done
  COMPLETIONS="$source_dir/completions" zsh -f "$scratch/complete.zsh" "$scratch/lines" "$scratch/completed"
  if ! tr -s ' ' <"$scratch/completed" | cmp -s - "$scratch/expected"; then
    echo "FAIL: $name: the lines were completed as"
    cat "$scratch/completed"
    echo "expected"
    cat "$scratch/expected"
    failures=$((failures + 1))
  fi
}

WHICHIMAGE_MOUNT_TABLE="$source_dir/tests/completions/mounts" check "from the mount table" \
  'whichimage -n /' 'whichimage -n / /mnt/Backup\ Disk /mnt/back\\slash /mnt/data /mnt/fuse\ plain /mnt/squash ' \
  'whichimage -n /mnt/B' 'whichimage -n /mnt/Backup\ Disk ' \
  'whichimage -n "/mnt/B' 'whichimage -n "/mnt/Backup Disk" ' \
  'whichimage --n /mnt/d' 'whichimage --n /mnt/data ' \
  'whichimage -n=/mnt/B' 'whichimage -n=/mnt/Backup\ Disk ' \
  'whichimage --n=/mnt/d' 'whichimage --n=/mnt/data ' \
  'whichimage -' 'whichimage --help --n -h -n ' \
  'whichimage -n /mnt/data -' 'whichimage -n /mnt/data --help --n -h -n ' \
  'whichimage --he' 'whichimage --help ' \
  'whichimage anything -' 'whichimage anything -' \
  'whichimage -- -' 'whichimage -- -' \
  'whichimage -h -' 'whichimage -h -' \
  'whichimage -n / anything /' 'whichimage -n / anything /'
WHICHIMAGE_MOUNT_TABLE=/nonexistent WHICHIMAGE_VOLUMES="$scratch/Volumes" check "from the volumes folder" \
  "whichimage -n $scratch/Volumes/" "whichimage -n $scratch/Volumes/Backup\\ Disk "

[ "$failures" -eq 0 ] || exit 1
echo PASS
