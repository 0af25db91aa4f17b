#!/usr/bin/env python3
"""Every system call of a lookup, failed on purpose.

Usage: fault_injection_test.py WHICHIMAGE FIXTURE [SANITIZED [STATIC]]

One run of the tool under strace, with a stand-in hdiutil that serves
FIXTURE, lists the system calls the tool itself makes (not its children:
strace runs without -f) and how often. Then each occurrence of each call is
made to fail, once with each error the call can meet at run time and once
with EINTR, through strace's fault injection. Every such run must end in one
of the ways a script can rely on:

  - the answer, whole, status 0 and nothing on standard error (always so
    for EINTR, which the tool retries or rides out);
  - a report from the documented table, status 1 (fatal: one log line) or
    2 (abort: the log line, then "panic: "), and standard output holding no
    line beyond the answer's;

and in every case: no crash (no death by a signal), no hang, the run's
listing file gone from /tmp, and neither the shell nor the listing command
left running.

Linux with strace only: elsewhere the test skips itself (status 77) and
says why, as it does for a sanitized build (SANITIZED 1), whose runtime makes
thousands of calls of its own and cannot survive their failure, and for a
tool not linked statically (STATIC 0), whose dynamic loader makes calls of
its own before main() that would be counted as the tool's.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TARGET = "/Volumes/Tools"
RUN_TIMEOUT = 30

# The errors each call can return at run time by its manual page, beside
# EINTR, which every row also gets. Calls not named here get the default.
# Failures that only a bad argument causes (EBADF, EFAULT, EINVAL for most)
# are left out: the tool never passes one, and strace can only pretend.
ERRORS = {
    "openat": ["EACCES", "EMFILE", "ENFILE", "ENOENT", "ENOMEM", "ENOSPC", "EROFS", "EDQUOT"],
    "open": ["EACCES", "EMFILE", "ENFILE", "ENOENT", "ENOMEM", "ENOSPC", "EROFS", "EDQUOT"],
    "read": ["EIO", "EAGAIN"],
    "write": ["EIO", "ENOSPC", "EPIPE", "EAGAIN", "EDQUOT"],
    "close": ["EIO"],
    "newfstatat": ["ENOMEM", "EOVERFLOW", "EIO"],
    "fstat": ["ENOMEM", "EOVERFLOW", "EIO"],
    "statx": ["ENOMEM", "EIO"],
    "fcntl": ["EMFILE", "EAGAIN"],
    "pipe2": ["EMFILE", "ENFILE", "ENOMEM"],
    "pipe": ["EMFILE", "ENFILE", "ENOMEM"],
    "clone3": ["EAGAIN", "ENOMEM", "ENOSYS"],
    "clone": ["EAGAIN", "ENOMEM"],
    "vfork": ["EAGAIN", "ENOMEM"],
    "wait4": ["ECHILD"],
    "waitid": ["ECHILD"],
    "poll": ["ENOMEM"],
    "ppoll": ["ENOMEM"],
    "mmap": ["ENOMEM", "EAGAIN", "ENODEV", "EACCES"],
    "munmap": ["ENOMEM"],
    "madvise": ["EAGAIN", "ENOMEM", "EIO"],
    # ENOENT is left out: the tool rightly takes the system's word that the
    # name is gone, which strace's made-up failure leaves in place.
    "unlink": ["EACCES", "EBUSY", "EIO", "EPERM", "EROFS"],
    "unlinkat": ["EACCES", "EBUSY", "EIO", "EPERM", "EROFS"],
    "fchmod": ["EIO", "EPERM", "EROFS"],
    "rt_sigaction": ["EINVAL"],
    "rt_sigprocmask": ["EINVAL"],
    "getrandom": ["EAGAIN", "ENOSYS", "EPERM"],
    "prlimit64": ["EPERM"],
    "lseek": ["EOVERFLOW"],
    "kill": ["EPERM", "ESRCH"],
    "nanosleep": [],
    "clock_nanosleep": [],
}
DEFAULT_ERRORS = ["EIO"]

# Calls made before main() by the C library's start-up, or by the kernel's
# side of a return, and brk, the C library's heap, whose failures before
# main() or in its own bookkeeping end in the library's assertions: failing
# them tests the C library, not the tool. (The heap running out for the
# tool is a row of the interrupted-run test, under RLIMIT_AS.)
NOT_THE_TOOLS = {"execve", "exit_group", "exit", "rt_sigreturn", "arch_prctl",
                 "set_tid_address", "set_robust_list", "rseq", "readlink", "mprotect", "brk"}

# The reports a run may end with (the manual page's DIAGNOSTICS, as the tool prints them).
LISTING = r"/tmp/whichimage-listing-[A-Za-z0-9]{8}"
REPORTS = [
    r"open /tmp/whichimage-listing-XXXXXXXX: .+",
    r"pipe: .+",
    r"open /dev/null: .+",
    r"read \|0: .+",
    r"fork/exec /bin/sh: .+",
    r"wait: .+",
    r"poll: .+",
    r"sigaction: .+",
    r"sigprocmask: .+",
    r"remove " + LISTING + r": .+",
    r"open " + LISTING + r": .+",
    r"read " + LISTING + r": .+",
    r"write /dev/stdout: .+",
    r"out of memory",
]
STAMP = r"[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
REPORT_LINE = re.compile(STAMP + "(" + "|".join(REPORTS) + ")")


SHELLS = ["/bin/sh", "sh"]


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def environment(stand_ins, fixture, pids, shell):
    env = dict(os.environ)
    env.update({
        "SHELL": shell,
        "PATH": stand_ins + ":" + env.get("PATH", "/usr/bin:/bin"),
        "WHICHIMAGE_TEST_FIXTURE": fixture,
        "WHICHIMAGE_TEST_PIDS": pids,
        "LC_ALL": "C",
    })
    return env


def traced_run(tool, work, name, shell, injects=()):
    """Runs the tool under strace; (process, trace lines, pid record)."""
    trace = os.path.join(work, name + ".trace")
    pids = os.path.join(work, name + ".pids")
    command = ["strace", "-qq", "-o", trace]
    for inject in injects:
        command += ["-e", "inject=" + inject]
    command += [tool, "-n", TARGET]
    env = environment(os.path.join(work, "bin"), os.environ["FIXTURE"], pids, shell)
    try:
        process = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, [], []
    with open(trace, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    recorded = []
    if os.path.exists(pids):
        with open(pids) as f:
            recorded = [int(line) for line in f.read().split()]
    return process, lines, recorded


CALL = re.compile(r"^([a-z0-9_]+)\(")


def calls_made(trace_lines):
    counts = {}
    for line in trace_lines:
        match = CALL.match(line)
        if match and match.group(1) not in NOT_THE_TOOLS:
            counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return counts


def listing_read_rows(trace_lines):
    """Where a run without faults opens the listing again to read it, and
    where it first asks that descriptor for the file's size: (call,
    occurrence, error, the report's operation, its error text) for each."""
    counts = {}
    rows = []
    reopened = None
    for line in trace_lines:
        match = CALL.match(line)
        if not match:
            continue
        call = match.group(1)
        counts[call] = counts.get(call, 0) + 1
        if reopened is None:
            if call in ("openat", "open") and re.search(LISTING, line) and "O_RDONLY" in line:
                reopened = line.rsplit("= ", 1)[1].strip()
                rows.append((call, counts[call], "EACCES", "open", "permission denied"))
        elif (call in ("newfstatat", "fstat", "statx")
              and line.startswith(call + "(" + reopened + ",")):
            rows.append((call, counts[call], "EIO", "read", "input/output error"))
            break
    return rows


def removal_call(trace_lines):
    """The call by which a run without faults removes its listing file."""
    for line in trace_lines:
        match = CALL.match(line)
        if match and match.group(1) in ("unlink", "unlinkat") and re.search(LISTING, line):
            return match.group(1)
    return None


def is_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def ancestors():
    """This process and those above it, init included. A stand-in whose
    shell had already ended when it started records as its parent the one it
    was handed to, which is one of these (init, or a subreaper above us): no
    process of the run."""
    found = {1}
    pid = os.getpid()
    while pid > 1 and pid not in found:
        found.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            break
    return found


NOT_THE_RUNS = ancestors()


def judge(process, trace_lines, pids, answer, interrupted):
    """What is wrong with one run, or None."""
    if process is None:
        return "hung (no end within %d s)" % RUN_TIMEOUT
    problems = []
    out = process.stdout.decode("utf-8", "replace")
    err = process.stderr.decode("utf-8", "replace")
    status = process.returncode
    if status < 0 or status > 2:
        problems.append("ended with status %d (a signal or crash)" % status)
    elif interrupted and status != 0:
        problems.append("an interrupted call ended the run")
    elif status == 0:
        if out != answer or err:
            problems.append("status 0 without the whole answer alone")
    else:
        err_lines = err.splitlines()
        if not err_lines or not REPORT_LINE.fullmatch(err_lines[0]):
            problems.append("no documented report")
        elif status == 1 and len(err_lines) != 1:
            problems.append("a fatal report of more than one line")
        elif status == 2 and (len(err_lines) < 3 or err_lines[1] != "panic: " + err_lines[0][20:]):
            problems.append("an abort report without its panic line")
        if not answer.startswith(out) or (out and not out.endswith("\n")):
            problems.append("a line beyond the answer's")
    for path in set(re.findall(LISTING, "\n".join(trace_lines))):
        if os.path.lexists(path):
            problems.append(path + " left behind")
            try:
                os.unlink(path)
            except OSError:
                pass
    deadline = time.monotonic() + 2
    for pid in pids:
        if pid in NOT_THE_RUNS:
            continue
        while is_running(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if is_running(pid):
            problems.append("process %d left running" % pid)
    if problems:
        return "; ".join(problems) + "\n    out: %r\n    err: %r" % (out, err[:300])
    return None


def main():
    if len(sys.argv) not in (3, 4, 5):
        print(__doc__)
        return 2
    tool, fixture = sys.argv[1], sys.argv[2]
    if len(sys.argv) >= 4 and sys.argv[3] not in ("", "0"):
        skip("the sanitizers' runtime makes calls of its own that cannot fail safely")
    if len(sys.argv) == 5 and sys.argv[4] in ("", "0"):
        skip("the dynamic loader's calls before main() would count as the tool's"
             " (configure with WHICHIMAGE_STATIC=ON)")
    if not sys.platform.startswith("linux"):
        skip("strace fault injection exists on Linux only")
    if shutil.which("strace") is None:
        skip("strace is not installed (scripts/install-deps test installs it)")
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null",
                            "-e", "inject=getpid:error=EPERM:when=1", "true"],
                           capture_output=True, check=False)
    if probe.returncode != 0:
        skip("this strace cannot inject faults (too old, or ptrace is not allowed here)")
    os.environ["FIXTURE"] = fixture
    with tempfile.TemporaryDirectory(prefix="whichimage-faults-") as work:
        os.mkdir(os.path.join(work, "bin"))
        hdiutil = os.path.join(work, "bin", "hdiutil")
        with open(hdiutil, "w") as f:
            # The shell's process id and the utility's, to check that none
            # is left running.
            f.write("#!/bin/sh\necho $PPID $$ >> \"$WHICHIMAGE_TEST_PIDS\"\n"
                    "cat \"$WHICHIMAGE_TEST_FIXTURE\"\n")
        os.chmod(hdiutil, 0o755)

        # The shell named by path, then by name alone: the search of PATH
        # adds calls of its own, whose rows come from the second run.
        counts = {}
        for shell in SHELLS:
            process, lines, _ = traced_run(tool, work, "baseline", shell)
            if shell == SHELLS[0]:
                read_rows = listing_read_rows(lines)
                removal = removal_call(lines)
            if process is None or process.returncode != 0 or not process.stdout:
                print("the run without faults failed:", process and process.stderr)
                return 1
            answer = process.stdout.decode("utf-8", "replace")
            for call, count in calls_made(lines).items():
                if call not in counts.get("/bin/sh", {}) or counts["/bin/sh"][call] != count:
                    counts.setdefault(shell, {})[call] = count
        cases = []
        for shell in SHELLS:
            for call, count in sorted(counts.get(shell, {}).items()):
                for occurrence in range(1, count + 1):
                    for error in ERRORS.get(call, DEFAULT_ERRORS) + ["EINTR"]:
                        cases.append((shell, call, occurrence, error))
        print("%d cases" % len(cases))

        def run_case(case):
            shell, call, occurrence, error = case
            name = "%s-%s-%d-%s" % (os.path.basename(shell), call, occurrence, error)
            inject = "%s:error=%s:when=%d" % (call, error, occurrence)
            verdict = judge(*traced_run(tool, work, name, shell, [inject]), answer,
                            error == "EINTR")
            return case, verdict

        failures = []
        workers = max(1, min(2, os.cpu_count() or 1))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for case, verdict in pool.map(run_case, cases):
                if verdict is not None:
                    failures.append("SHELL=%s %s #%d %s: %s" % (case + (verdict,)))

        # The listing cannot be opened again or read, and then its removal
        # fails once too: the report is the reading's, exactly, and the file
        # still goes (the report's cleanup tries the removal again).
        if len(read_rows) != 2 or removal is None:
            print("the run without faults did not open the listing again, read and remove it")
            return 1
        for call, occurrence, error, operation, text in read_rows:
            injects = ["%s:error=%s:when=%d" % (call, error, occurrence),
                       removal + ":error=EIO:when=1"]
            process, lines, pids = traced_run(tool, work, "unreadable-" + call, SHELLS[0], injects)
            verdict = judge(process, lines, pids, answer, False)
            if verdict is None:
                err = process.stderr.decode("utf-8", "replace")
                expected = {"%s %s: %s\n" % (operation, path, text)
                            for path in re.findall(LISTING, "\n".join(lines))}
                if process.returncode != 1 or process.stdout or err[20:] not in expected:
                    verdict = "not the reading's fatal report: status %d, err %r" % (
                        process.returncode, err)
            if verdict is not None:
                failures.append("%s #%d %s, then %s EIO: %s" % (call, occurrence, error, removal,
                                                               verdict))
        for failure in failures:
            print("FAIL " + failure)
        print("%d of %d cases failed" % (len(failures), len(cases) + len(read_rows)))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
