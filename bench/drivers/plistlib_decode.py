"""Decode driver for bench/compare: Python's plistlib, with the output of the
C drivers (see measure.h). plistlib reads XML and binary only."""
import plistlib
import sys
import time


def status_kb(field):
    """VmRSS (resident now) or VmHWM (its high-water mark), as measure.h."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as file:
        data = file.read()
    before = status_kb("VmRSS")
    times = []
    for _ in range(count):
        start = time.perf_counter()
        root = plistlib.loads(data)
        del root
        times.append(time.perf_counter() - start)
    print("times: " + " ".join("%.9f" % t for t in times))
    print("memory: %d %d" % (before, status_kb("VmHWM")))


if __name__ == "__main__":
    main()
