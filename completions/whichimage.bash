# bash completion for whichimage: -n completes the mount points of this
# machine, and the options are offered while options may still come. Written
# for bash 3.2 (macOS's /bin/bash) as well as later versions, without the
# bash-completion package's helpers.
#
# A mount point's name is chosen by whoever made the volume (a disk image's
# volume name, a USB stick's label), so it may hold any byte but NUL: blanks,
# quotes, "$(...)", "*", "!", bytes that are not UTF-8. What is inserted must
# make the shell pass exactly that name, in whatever quoting the user opened,
# and must never let the shell expand it. So the word is read from the line
# itself (COMP_WORDS is split at ":" and "=" and keeps quotes raw), what
# readline will replace is worked out as readline does, and only the rest of
# the name is added, quoted for the quoting in force where the cursor is.
# Everything runs byte by byte (LC_ALL=C): COMP_POINT counts bytes.

# The mount points, into the caller's array "points". Where the kernel
# publishes its mount table (Linux), those of that table that an image can
# back: a filesystem on a block device (its source a device file, /dev/...)
# or served through FUSE; not /proc, /sys, /run, /dev/pts and the like.
# Elsewhere (macOS) the volumes under /Volumes. WHICHIMAGE_MOUNT_TABLE and
# WHICHIMAGE_VOLUMES name other places to read.
_whichimage_mount_points() {
  local table=${WHICHIMAGE_MOUNT_TABLE:-/proc/self/mounts}
  local device field type rest before volume plain digits byte restore IFS=$' \t\n'
  points=()
  if [ -r "$table" ]; then
    # The table writes a blank, tab, newline or backslash in a name as a
    # backslash and three octal digits, so a field never holds a raw one.
    while read -r device field type rest; do
      # Judged from the table alone: a test of the source itself (is it a
      # block device?) could wait forever on a FUSE daemon that never
      # answers, and a container may list devices it has no node for.
      case $type in
        fuse | fuseblk | fuse.*) ;;
        *) [[ $device == /dev/* ]] || continue ;;
      esac
      plain=
      while [[ $field == *\\[0-7][0-7][0-7]* ]]; do
        before=${field%%\\[0-7][0-7][0-7]*}
        field=${field:${#before}}
        digits=${field:1:3}
        printf -v byte "\\$digits"
        plain=$plain$before$byte
        field=${field:4}
      done
      points+=("$plain$field")
    done <"$table"
  else
    # The user's own glob settings must neither fail the glob (failglob)
    # nor turn it off (set -f).
    restore=$(shopt -p failglob nullglob 2>/dev/null)
    case $- in *f*) restore="$restore; set -f" ;; esac
    shopt -u failglob 2>/dev/null
    shopt -s nullglob
    set +f
    for volume in "${WHICHIMAGE_VOLUMES:-/Volumes}"/*; do
      [ -d "$volume" ] && points+=("$volume")
    done
    eval "$restore"
  fi
}

# The escape after a backslash inside $'...' at the start of $1, as the
# shell reads it: "byte" gets what it stands for, "width" how many
# characters follow the backslash (0 for one that is not read here), and
# "grows" is yes for digits that one more digit would continue.
_whichimage_dollar_escape() {
  local escape=$1 digits
  byte= width=1 grows=
  case $escape in
    [0-7]*)
      digits=${escape:0:3}
      digits=${digits%%[!0-7]*}
      printf -v byte "\\$digits"
      width=${#digits}
      [ "$width" -lt 3 ] && grows=yes
      ;;
    x[0-9A-Fa-f]*)
      digits=${escape:1:2}
      digits=${digits%%[!0-9A-Fa-f]*}
      printf -v byte "\\x$digits"
      width=$((1 + ${#digits}))
      [ "${#digits}" -lt 2 ] && grows=yes
      ;;
    [abfnrtv]*) printf -v byte "\\${escape:0:1}" ;;
    [eE]*) byte=$'\033' ;;
    [\\\'\"?]*) byte=${escape:0:1} ;;
    '' | [cuUx]*) width=0 ;;
    # Any other letter keeps its backslash.
    *) byte=\\${escape:0:1} ;;
  esac
}

# Reads "line" (the command line up to the cursor) as the shell will, into
# the caller's "words" (the words before the cursor's, their quotes
# removed), "current" (the cursor's word so far, its quotes removed) and
# "quoting" (what is open at the cursor: nothing, ', " or $'). "start" gets
# where readline's replaced text begins: just after a quote that is still
# open, or else after the last word-break character (COMP_WORDBREAKS) that
# is not quoted; "readline_open" the quote that readline takes for open,
# which may not be the shell's. "complete" is no when the line ends inside
# an escape.
_whichimage_read_line() {
  local i=0 length=${#line} c next quoted= in_word= open_at=-1 byte width grows
  local breaks=${COMP_WORDBREAKS-$' \t\n"\'@><=;|&(:'}
  words=() current= quoting= complete=yes readline_open=
  # readline's own, simpler view, over every character of the line: ' and "
  # open and close, and a backslash outside ' passes the next character.
  # Inside $'...' it sees a ' quote, which the shell's \' closes for it.
  while [ "$i" -lt "$length" ]; do
    c=${line:i:1}
    if [ "$c" = \\ ] && [ "$readline_open" != \' ]; then
      i=$((i + 1))
    elif [ -n "$readline_open" ]; then
      [ "$c" = "$readline_open" ] && readline_open=
    elif [ "$c" = \' ] || [ "$c" = \" ]; then
      readline_open=$c open_at=$i
    fi
    i=$((i + 1))
  done
  i=0
  # The shell's view.
  while [ "$i" -lt "$length" ]; do
    c=${line:i:1}
    next=${line:i+1:1}
    case $quoting in
      \')
        quoted=${quoted}q
        if [ "$c" = \' ]; then quoting=; else current=$current$c; fi
        ;;
      \")
        quoted=${quoted}q
        if [ "$c" = \" ]; then
          quoting=
        elif [ "$c" = \\ ]; then
          case $next in
            \$ | \` | \" | \\) current=$current$next ;;
            $'\n') ;;
            '') complete=no ;;
            *) current=$current\\$next ;;
          esac
          [ -n "$next" ] && quoted=${quoted}q i=$((i + 1))
        else
          current=$current$c
        fi
        ;;
      \$\')
        quoted=${quoted}q
        if [ "$c" = \' ]; then
          quoting=
        elif [ "$c" = \\ ]; then
          _whichimage_dollar_escape "${line:i+1}"
          current=$current$byte
          # An escape of digits at the line's end may still grow; one not
          # read here (\c, \u, \U) could only be guessed.
          [ "$width" -eq 0 ] && complete=no
          [ "$((i + 1 + width))" -eq "$length" ] && [ -n "$grows" ] && complete=no
          while [ "$width" -gt 0 ]; do
            quoted=${quoted}q i=$((i + 1)) width=$((width - 1))
          done
        else
          current=$current$c
        fi
        ;;
      *)
        case $c in
          \\)
            in_word=yes quoted=${quoted}q
            if [ -z "$next" ]; then
              complete=no
            else
              [ "$next" = $'\n' ] || current=$current$next
              quoted=${quoted}q i=$((i + 1))
            fi
            ;;
          \' | \") in_word=yes quoting=$c quoted=${quoted}q ;;
          \$)
            in_word=yes
            if [ "$next" = \' ]; then
              quoting=\$\' quoted=${quoted}qq i=$((i + 1))
            else
              current=$current$c quoted=${quoted}-
            fi
            ;;
          ' ' | $'\t' | $'\n' | \; | \& | \| | \( | \) | \< | \>)
            [ -n "$in_word" ] && words+=("$current")
            in_word= current= quoted=${quoted}-
            ;;
          *) in_word=yes current=$current$c quoted=${quoted}- ;;
        esac
        ;;
    esac
    i=$((i + 1))
  done
  if [ -n "$readline_open" ]; then
    start=$((open_at + 1))
  else
    start=$length
    while [ "$start" -gt 0 ]; do
      c=${line:start-1:1}
      [[ $breaks == *"$c"* && ${quoted:start-1:1} != q ]] && break
      start=$((start - 1))
    done
    # bash's special prefixes: a "$" or "@" that breaks the word (the "@"
    # of host-name completion, say) stays in readline's replaced text.
    if [ "$start" -gt 0 ]; then
      case ${line:start-1:1} in \$ | @) start=$((start - 1)) ;; esac
    fi
  fi
}

# "spelled" gets the bytes of $1 spelled so that, inside the quoting $2 that
# is open, the shell reads them as they are, then that quoting closed. With
# history expansion on, "!" cannot be spelled inside double quotes: it is
# spelled outside them ("\!"). Bare, a control character is spelled $'\NNN'
# (a backslash before a newline would join the lines) and the bytes of
# other than ASCII are left as they are.
_whichimage_quote() {
  local text=$1 quoting=$2 i=0 c code
  spelled=
  # Most names need nothing spelled differently: those go whole, at once.
  [[ $text == *[!A-Za-z0-9/._+@%,:=-]* ]] || i=${#text} spelled=$text
  while [ "$i" -lt "${#text}" ]; do
    c=${text:i:1}
    case $quoting in
      \') [ "$c" = \' ] && c="'\\''" ;;
      \$\') case $c in \\ | \') c=\\$c ;; esac ;;
      \")
        case $c in
          \$ | \` | \" | \\) c=\\$c ;;
          !) case $- in *H*) c='"\!"' ;; esac ;;
        esac
        ;;
      *)
        case $c in
          [A-Za-z0-9/._+@%,:=-]) ;;
          *)
            if [[ $c > $'\x7f' ]]; then
              :
            elif [[ $c < ' ' || $c == $'\x7f' ]]; then
              printf -v code '%03o' "'$c"
              c="\$'\\$code'"
            else
              c=\\$c
            fi
            ;;
        esac
        ;;
    esac
    spelled=$spelled$c
    i=$((i + 1))
  done
  case $quoting in
    \$\') spelled=$spelled\' ;;
    *) spelled=$spelled$quoting ;;
  esac
}

# COMPREPLY gets, for each mount point that begins with "value", the text
# readline replaces as it stands, followed by the rest of the mount point.
_whichimage_complete_mount_point() {
  local value=$1 point rest common= spelled reply shared i
  local -a points
  _whichimage_mount_points
  for point in ${points[@]+"${points[@]}"}; do
    [ "${point:0:${#value}}" = "$value" ] || continue
    rest=${point:${#value}}
    if [ "${#COMPREPLY[@]}" -eq 0 ]; then
      common=$rest
    else
      i=0
      while [ "$i" -lt "${#common}" ] && [ "${common:i:1}" = "${rest:i:1}" ]; do i=$((i + 1)); done
      common=${common:0:i}
    fi
    _whichimage_quote "$rest" "$quoting"
    reply=${line:start}$spelled
    # readline closes the quote it takes for open after a single candidate
    # unless that ends with it: after $'...\'..., it is not the shell's.
    # An empty pair of it ends the word for both.
    [ -n "$readline_open" ] && [ "${reply:${#reply}-1}" != "$readline_open" ] &&
      reply=$reply$readline_open$readline_open
    COMPREPLY+=("$reply")
  done
  [ "${#COMPREPLY[@]}" -gt 1 ] || return 0
  # Of several, readline inserts the longest prefix they share as written,
  # which may end inside one name's spelling: after a backslash, or inside
  # $'\NNN'. Then a candidate that is the prefix they share as names, spelled
  # and still open, stops it there.
  _whichimage_quote "$common" "$quoting"
  [ -n "$quoting" ] && spelled=${spelled%?}
  shared=${COMPREPLY[0]}
  for reply in "${COMPREPLY[@]}"; do
    i=0
    while [ "$i" -lt "${#shared}" ] && [ "${shared:i:1}" = "${reply:i:1}" ]; do i=$((i + 1)); done
    shared=${shared:0:i}
  done
  [ "$shared" = "${line:start}$spelled" ] || COMPREPLY+=("${line:start}$spelled")
}

_whichimage() {
  local LC_ALL=C
  local line=${COMP_LINE:0:COMP_POINT} current quoting start complete readline_open word option=
  local -a words
  COMPREPLY=()
  _whichimage_read_line
  [ "$complete" = yes ] || return 0
  # The words before the cursor's: options end at "--" or at the first word
  # that is not one, and the tool ignores what follows, so nothing is offered.
  # -n takes the next word.
  for word in ${words[@]+"${words[@]:1}"}; do
    if [ -n "$option" ]; then
      option=
      continue
    fi
    case $word in
      -n | --n) option=yes ;;
      -- | - | [!-]*) return 0 ;;
    esac
  done
  if [ -n "$option" ]; then
    _whichimage_complete_mount_point "$current"
    return 0
  fi
  case $current in
    -n=* | --n=*)
      _whichimage_complete_mount_point "${current#*=}"
      ;;
    -* | '')
      # Options only as typed, bare.
      [ "${line:start}" = "$current" ] || return 0
      for word in -n -h --help; do
        [ "${word:0:${#current}}" = "$current" ] && COMPREPLY+=("$word")
      done
      ;;
  esac
  return 0
}

complete -F _whichimage whichimage
