# fish completion for whichimage: -n completes the mount points of this
# machine, and the options are offered until the first argument that is not
# one (the tool ignores that argument and all after it).

# The mount points, one a line: where the kernel publishes its mount table
# (Linux), that table; elsewhere (macOS) the volumes under /Volumes.
# WHICHIMAGE_MOUNT_TABLE and WHICHIMAGE_VOLUMES name other places to read.
function __whichimage_mount_points
    set -l table /proc/self/mounts
    set -q WHICHIMAGE_MOUNT_TABLE[1]; and set table $WHICHIMAGE_MOUNT_TABLE
    if test -r $table
        # The table escapes blanks, newlines and backslashes as octal; the
        # backslash goes last so that an escaped "\134040" stays "\040". A
        # candidate is one line, so a mount point with a newline is left out.
        while read -l line
            set -l fields (string split ' ' -- $line)
            set -q fields[2]; or continue
            test (count (string split -- '\\012' $fields[2])) -eq 1; or continue
            string replace -a -- '\\040' ' ' $fields[2] |
                string replace -a -- '\\011' \t |
                string replace -a -- '\\134' '\\'
        end <$table
    else
        set -l volumes /Volumes
        set -q WHICHIMAGE_VOLUMES[1]; and set volumes $WHICHIMAGE_VOLUMES
        for volume in $volumes/*
            test -d $volume; and printf '%s\n' $volume
        end
    end
end

# What to offer for the word under the cursor, given the words before it.
# -n takes the next word as its value, or the text after "=".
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
        __whichimage_mount_points
    else if string match -q -r -- '^--?n=' "$current"
        set -l option (string split -m 1 -- = "$current")[1]
        for mount_point in (__whichimage_mount_points)
            printf '%s=%s\n' $option $mount_point
        end
    else if string match -q -r -- '^-|^$' "$current"
        printf '%s\t%s\n' -n 'mount point to look up' -h 'print the usage text' \
            --help 'print the usage text'
    end
end

complete -c whichimage -f -a '(__whichimage_complete)'
