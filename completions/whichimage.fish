# fish completion for whichimage: -n completes the mount points of this
# machine, and the options are offered until the first argument that is not
# one (the tool ignores that argument and all after it).

# A mount point's name may hold any byte but NUL (whoever made the volume
# chose it), so every list here ends each item with a NUL, not a newline, and
# the candidates reach `complete` through `string split0`. fish escapes each
# candidate itself, for the quoting open at the cursor, as it inserts it.

# The mount points, each ended by a NUL: where the kernel publishes its mount
# table (Linux), those of that table that an image can back: a filesystem on
# a block device (its source a device file, /dev/...) or served through FUSE;
# not /proc, /sys, /run, /dev/pts and the like. Elsewhere (macOS) the volumes
# under /Volumes. WHICHIMAGE_MOUNT_TABLE and WHICHIMAGE_VOLUMES name other
# places to read.
function __whichimage_mount_points
    set -l table /proc/self/mounts
    set -q WHICHIMAGE_MOUNT_TABLE[1]; and set table $WHICHIMAGE_MOUNT_TABLE
    if test -r $table
        # The table writes a blank, tab, newline or backslash in a name as a
        # backslash and three octal digits, so a field never holds a raw one
        # and %b reads back exactly the name.
        while read -l line
            set -l fields (string split ' ' -- $line)
            set -q fields[3]; or continue
            # Judged from the table alone: a test of the source itself (is
            # it a block device?) could wait forever on a FUSE daemon that
            # never answers, and a container may list devices it has no node
            # for.
            string match -q -r -- '^fuse(blk)?$|^fuse\.' $fields[3]
            or string match -q -- '/dev/*' $fields[1]
            or continue
            printf '%b\0' $fields[2]
        end <$table
    else
        set -l volumes /Volumes
        set -q WHICHIMAGE_VOLUMES[1]; and set volumes $WHICHIMAGE_VOLUMES
        for volume in $volumes/*
            test -d $volume; and printf '%s\0' $volume
        end
    end
end

# The mount points fish can offer: a candidate ends at its first tab (what
# follows is its description), so a name with a tab cannot be offered at all,
# and is left out rather than offered cut short.
function __whichimage_candidates
    for mount_point in (__whichimage_mount_points | string split0)
        string match -q -- '*'\t'*' $mount_point; or printf '%s\0' $mount_point
    end
end

# What to offer for the word under the cursor, given the words before it,
# each ended by a NUL. -n takes the next word as its value, or the text after
# "=".
function __whichimage_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l current (commandline -ct)
    set -l expects_value no
    for word in $words
        if test $expects_value = yes
            set expects_value no
        else if contains -- $word -n --n
            set expects_value yes
        else if contains -- $word -- -; or not string match -q -- '-*' $word
            return
        end
    end
    if test $expects_value = yes
        __whichimage_candidates
    else if string match -q -r -- '^--?n=' "$current"
        set -l option (string split -m 1 -- = "$current")[1]
        for mount_point in (__whichimage_candidates | string split0)
            printf '%s=%s\0' $option $mount_point
        end
    else if string match -q -r -- '^-|^$' "$current"
        printf '%s\t%s\0' -n 'mount point to look up' -h 'print the usage text' \
            --help 'print the usage text'
    end
end

complete -c whichimage -f -a '(__whichimage_complete | string split0)'
