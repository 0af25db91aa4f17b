# bash completion for whichimage: -n completes the mount points of this
# machine, and the options are offered while options may still come. Written
# for bash 3.2 (macOS's /bin/bash) as well as later versions, without the
# bash-completion package's helpers.

# The mount points, one a line. Where the kernel publishes its mount table
# (Linux), that table; elsewhere (macOS) the volumes under /Volumes.
# WHICHIMAGE_MOUNT_TABLE and WHICHIMAGE_VOLUMES name other places to read.
_whichimage_mount_points() {
  local table=${WHICHIMAGE_MOUNT_TABLE:-/proc/self/mounts}
  local device mount_point rest volume IFS=$' \t\n'
  if [ -r "$table" ]; then
    # The table escapes blanks, newlines and backslashes as octal; the
    # backslash goes last so that an escaped "\134040" stays "\040".
    while read -r device mount_point rest; do
      mount_point=${mount_point//\\040/ }
      mount_point=${mount_point//\\011/$'\t'}
      mount_point=${mount_point//\\012/$'\n'}
      printf '%s\n' "${mount_point//\\134/\\}"
    done <"$table"
  else
    for volume in "${WHICHIMAGE_VOLUMES:-/Volumes}"/*; do
      [ -d "$volume" ] && printf '%s\n' "$volume"
    done
  fi
}

# The word as the shell will read it: a leading quote dropped, and each
# backslash-escaped character taken as itself.
_whichimage_dequote() {
  local word=$1 plain=
  case $word in
    \'* | \"*) printf '%s' "${word:1}"; return ;;
  esac
  while [[ $word == *\\* ]]; do
    plain+=${word%%\\*}
    word=${word#*\\}
    plain+=${word:0:1}
    word=${word:1}
  done
  printf '%s' "$plain$word"
}

# COMPREPLY gets the mount points that begin with what is typed, each after
# PREFIX, escaped for the command line unless the word was opened with a
# quote (the quote keeps blanks as they are).
_whichimage_complete_mount_point() {
  local prefix=$1 word=$2 typed mount_point IFS=$'\n'
  typed=$(_whichimage_dequote "$word")
  for mount_point in $(_whichimage_mount_points); do
    [[ $mount_point == "$typed"* ]] || continue
    case $word in
      \'* | \"*) COMPREPLY+=("$prefix$mount_point") ;;
      *) COMPREPLY+=("$prefix$(printf '%q' "$mount_point")") ;;
    esac
  done
}

_whichimage() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= before= word i=1
  COMPREPLY=()
  [ "$COMP_CWORD" -ge 1 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  [ "$COMP_CWORD" -ge 2 ] && before=${COMP_WORDS[COMP_CWORD - 2]}
  # The words before the cursor: options end at "--" or at the first word
  # that is not one, and the tool ignores what follows, so nothing is offered.
  # -n takes the next word (or the one after "=", which bash splits off).
  while [ "$i" -lt "$COMP_CWORD" ]; do
    word=${COMP_WORDS[i]}
    case $word in
      -n | --n)
        [ "${COMP_WORDS[i + 1]}" = = ] && i=$((i + 1))
        i=$((i + 2))
        continue
        ;;
      -- | - | [!-]*) return 0 ;;
    esac
    i=$((i + 1))
  done
  case $prev in
    -n | --n)
      [ "$cur" = = ] && cur=
      _whichimage_complete_mount_point "" "$cur"
      return 0
      ;;
    =)
      case $before in
        -n | --n)
          _whichimage_complete_mount_point "" "$cur"
          return 0
          ;;
      esac
      ;;
  esac
  case $cur in
    -n=* | --n=*)
      _whichimage_complete_mount_point "${cur%%=*}=" "${cur#*=}"
      ;;
    -* | '')
      for word in -n -h --help; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
      done
      ;;
  esac
  return 0
}

complete -F _whichimage whichimage
