"""Decode driver for bench/compare: Python's plistlib, with the output of the
C drivers (see measure.h). plistlib reads XML and binary only."""
import plistlib
import resource
import sys
import time


def rss_kb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as file:
        data = file.read()
    before = rss_kb()
    times = []
    for _ in range(count):
        start = time.perf_counter()
        root = plistlib.loads(data)
        del root
        times.append(time.perf_counter() - start)
    print("times: " + " ".join("%.9f" % t for t in times))
    print("memory: %d %d" % (before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))


if __name__ == "__main__":
    main()
