#!/usr/bin/env python3
"""Each awkward mount point, completed at a real prompt and entered.

Usage: typed_completion_test.py SHELL SOURCE_DIR

SHELL is bash, bash-completion (bash with the bash-completion package, which
loads our script from a folder named in XDG_DATA_DIRS, as it finds an
installed one), zsh or fish. The shell runs interactively on a
pseudo-terminal of its own, with the completion loaded, a stand-in mount
table of the names in awkward_mount_points (each one's folder made, a decoy
beside some, and in the table a mount beside each that no image can back), and a stand-in `whichimage` on PATH that records the bytes of
its arguments. For every name and every way a user starts the word (bare,
after a double or a single quote, after $' where the shell has it, as
-n=... and --n=..., and bare with the name begun), the test types the start, Tab, Enter, and checks that the tool
got exactly that mount point: not another path, not an expansion of it, no
command run on the way, no continuation prompt. Where a shell cannot write a
name in the quoting opened (see offered()), nothing may be offered: the word
must stay as typed.
"""

import codecs
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
RECORD_TIMEOUT = 5.0

# How a user starts the word: (name, typed before the folder, the quote it
# leaves open, argv the tool must get for mount point M). fish has no $'...'.
FORMS = [
    ("bare", b"whichimage -n ", b"", lambda m: [b"-n", m]),
    ("after \"", b'whichimage -n "', b'"', lambda m: [b"-n", m]),
    ("after '", b"whichimage -n '", b"'", lambda m: [b"-n", m]),
    ("after $'", b"whichimage -n $'", b"'", lambda m: [b"-n", m]),
    ("-n=", b"whichimage -n=", b"", lambda m: [b"-n=" + m]),
    ("--n=", b"whichimage --n=", b"", lambda m: [b"--n=" + m]),
    ("bare, name begun", b"whichimage -n ", b"", lambda m: [b"-n", m]),
    ("after $', name begun up to its first escape", b"whichimage -n $'", b"'",
     lambda m: [b"-n", m]),
]
# Filesystems, each its own source, that no image can back: never offered.
NOT_IMAGES = [b"proc", b"sysfs", b"cgroup2", b"devpts", b"tmpfs", b"overlay"]
# The bytes a user may type bare in the middle of a word in every shell; the
# last form types the name's first such bytes, up to a word-break character
# of bash's (":", "=", or "@" of host-name completion) at most, so that
# completion goes on inside the name.
PLAIN = re.compile(rb"[A-Za-z0-9,.-]*[:=@]?")


def offered(shell, name, quote):
    """Whether SHELL can offer NAME in a word opened with QUOTE. fish ends a
    candidate at its first tab (the rest is its description); zsh spells a
    byte that is not text as $'\\NNN', which an open quote would keep as it
    is. Such a name must be left out, never offered as another word: the
    word stays as typed."""
    if shell == "fish":
        return b"\t" not in name
    if shell == "zsh" and quote:
        try:
            name.decode("utf-8")
        except UnicodeDecodeError:
            return False
    return True


def escape_begun(shell, name):
    """The name's bytes up to its first one that $'...' spells with a
    backslash, spelled so (a quote, a backslash, a control byte as three
    octal digits); None where it has none, or where the shell does not read
    it back (zsh's completion misreads a control byte spelled so)."""
    begun = b""
    for at, byte in enumerate(name):
        if byte in b"'\\":
            # And on to a double quote after it, if one comes: readline,
            # which knows no $'...', takes that for a quote it opened.
            after = re.match(rb'[^\'\\\x00-\x1f\x7f"]*"', name[at + 1:])
            return begun + b"\\" + bytes([byte]) + (after.group(0) if after else b"")
        if byte < 0x20 or byte == 0x7F:
            return None if shell == "zsh" else begun + b"\\%03o" % byte
        begun += bytes([byte])
    return None


def read_table():
    """The rows of awkward_mount_points: (kind, name) pairs."""
    rows = []
    with open(os.path.join(HERE, "awkward_mount_points"), "rb") as table:
        for line in table.read().split(b"\n"):
            if not line or line.startswith(b"#"):
                continue
            kind, _, escaped = line.partition(b" ")
            rows.append((kind.decode(), codecs.escape_decode(escaped)[0]))
    return rows


def mount_table_field(path):
    """PATH as the kernel writes it in its mount table."""
    for byte, escape in ((b"\\", b"\\134"), (b" ", b"\\040"), (b"\t", b"\\011"), (b"\n", b"\\012")):
        path = path.replace(byte, escape)
    return path


class Terminal:
    """A shell on a pseudo-terminal; what it prints is read and kept."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.screen = b""

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.02))
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                self.screen = (self.screen + data)[-4000:]

    def type(self, data):
        for start in range(0, len(data), 256):
            os.write(self.fd, data[start:start + 256])
            self.drain(0)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class Session:
    def __init__(self, shell, source_dir, scratch):
        self.scratch = scratch
        self.record = os.path.join(scratch, "record")
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        stand_in = os.path.join(bin_dir, "whichimage")
        with open(stand_in, "w") as script:
            script.write('#!/bin/sh\nprintf \'%s\\0\' "$@" >"$RECORD.new" && mv "$RECORD.new" "$RECORD"\n')
        os.chmod(stand_in, 0o755)
        env = {
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(scratch, "home"),
            "TERM": "vt100",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "RECORD": self.record,
            "WHICHIMAGE_MOUNT_TABLE": os.path.join(scratch, "mounts"),
            "HISTFILE": os.path.join(scratch, "history"),
            "INPUTRC": "/dev/null",
        }
        if "LD_LIBRARY_PATH" in os.environ:
            env["LD_LIBRARY_PATH"] = os.environ["LD_LIBRARY_PATH"]
        os.makedirs(env["HOME"])
        completions = os.path.join(source_dir, "completions")
        if shell == "bash":
            argv = ["bash", "--norc", "--noprofile", "-i"]
            # With the glob options that made names vanish or fail.
            setup = "PS1='$ '; shopt -s nullglob failglob; source '%s/whichimage.bash'" % completions
        elif shell == "bash-completion":
            share = os.path.join(scratch, "share")
            os.makedirs(os.path.join(share, "bash-completion", "completions"))
            shutil.copy(os.path.join(completions, "whichimage.bash"),
                        os.path.join(share, "bash-completion", "completions", "whichimage"))
            env["XDG_DATA_DIRS"] = share
            argv = ["bash", "--norc", "--noprofile", "-i"]
            setup = "PS1='$ '; source /usr/share/bash-completion/bash_completion"
        elif shell == "zsh":
            argv = ["zsh", "-f", "-i"]
            setup = ("PS1='$ '; fpath=('%s' $fpath); autoload -Uz compinit; compinit -u -D"
                     % completions)
        else:
            argv = ["fish", "--no-config", "-i"]
            setup = "function fish_prompt; echo '$ '; end; source '%s/whichimage.fish'" % completions
        self.terminal = Terminal(argv, env, scratch)
        self.terminal.type(setup.encode() + b"\r")
        self.syncs = 0
        if not self.sync():
            raise RuntimeError("the shell did not start: %r" % self.terminal.screen)

    def wait_for_record(self):
        end = time.monotonic() + RECORD_TIMEOUT
        while time.monotonic() < end:
            self.terminal.drain(0.01)
            try:
                with open(self.record, "rb") as record:
                    data = record.read()
                os.unlink(self.record)
                return data.split(b"\0")[:-1]
            except FileNotFoundError:
                pass
        return None

    def sync(self):
        """Waits until the shell runs the tool with a mark of its own."""
        for _ in range(3):
            self.syncs += 1
            mark = b"sync-%d" % self.syncs
            self.terminal.type(b"whichimage " + mark + b"\r")
            while True:
                argv = self.wait_for_record()
                if argv is None:
                    break
                if argv == [mark]:
                    return True
            # A continuation prompt or a half-typed line: abandon it.
            self.terminal.type(b"\x03")
            self.terminal.drain(0.2)
        return False

    def complete_and_enter(self, typed, after_tab):
        """The argv the tool got for TYPED, Tab, AFTER_TAB, Enter; None if it
        never ran."""
        self.terminal.screen = b""
        self.terminal.type(typed + b"\t")
        self.terminal.drain(0.05)
        self.terminal.type(after_tab + b"\r")
        argv = self.wait_for_record()
        if argv is None:
            self.sync()
        return argv


def main():
    shell, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    program = "bash" if shell == "bash-completion" else shell
    # Where scripts/install-deps unpacks a fish that is not installed.
    os.environ["PATH"] = os.path.join(source_dir, ".cache", "fish", "bin") + os.pathsep + os.environ["PATH"]
    if shutil.which(program) is None:
        print("skipped: %s is not installed (scripts/install-deps says why)" % program)
        return SKIP
    if shell == "bash-completion" and not os.path.isfile("/usr/share/bash-completion/bash_completion"):
        print("skipped: the bash-completion package is not installed")
        return SKIP
    rows = read_table()
    forms = [f for f in FORMS if shell != "fish" or not f[1].endswith(b"$'")]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        base = os.path.join(scratch, "m").encode()
        mount_points = []
        with open(os.path.join(scratch, "mounts"), "wb") as table:
            table.write(b"sysfs /sys sysfs rw 0 0\n")
            row = 0
            for kind, name in rows:
                if kind == "mount":
                    row += 1
                    folder = b"%s/%02d" % (base, row)
                    mount_point = folder + b"/" + name
                    mount_points.append((folder, name))
                    # On a block device or served through FUSE, in turn: both
                    # are offered.
                    source, fs_type = ((b"/dev/loop%d" % row, b"ext4") if row % 2
                                       else (b"squashfuse", b"fuse.squashfuse"))
                    table.write(b"%s %s %s rw 0 0\n" % (source, mount_table_field(mount_point), fs_type))
                    # Beside it a mount that no image can back: were it
                    # offered too, the folder's completion would be ambiguous.
                    other = NOT_IMAGES[row % len(NOT_IMAGES)]
                    table.write(b"%s %s/run %s rw 0 0\n" % (other, mount_table_field(folder), other))
                else:
                    mount_point = folder + b"/" + name
                os.makedirs(mount_point)
        session = Session(shell, source_dir, scratch)
        try:
            for folder, name in mount_points:
                mount_point = folder + b"/" + name
                for form, start, quote, argv in forms:
                    begun = PLAIN.match(name).group(0) if form == "bare, name begun" else b""
                    if form.startswith("after $', name begun"):
                        begun = escape_begun(shell, name)
                        if begun is None:
                            continue
                    typed = start + folder + b"/" + begun
                    if offered(shell, name, quote):
                        got = session.complete_and_enter(typed, b"")
                        expected = argv(mount_point)
                    else:
                        got = session.complete_and_enter(typed, quote)
                        expected = argv(folder + b"/" + begun)
                    ran = [f for f in os.listdir(scratch) if f.startswith("ran-")]
                    for f in ran:
                        os.unlink(os.path.join(scratch, f))
                    if got != expected or ran:
                        failures += 1
                        print("FAIL: %r, %s: typed %r, Tab, Enter: the tool got %s, expected %r%s" % (
                            name, form, typed,
                            "nothing (it never ran)" if got is None else repr(got),
                            expected,
                            "; a command on the line ran: " + ", ".join(ran) if ran else ""))
                        print("  the terminal showed: %r" % session.terminal.screen[-300:])
        finally:
            session.terminal.close()
    if failures:
        print("%d failed" % failures)
        return 1
    print("PASS: %d mount points, %d ways each" % (len(mount_points), len(forms)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
