"""Runs one command and prints what it cost, as the kernel accounts it.

    python3 -S -I bench/measured_run.py OUT ERR COMMAND [ARG ...]

The command reads /dev/null and writes its standard output to OUT and its
standard error to ERR (both made anew). When it ends, one line goes to
standard output:

    WALL_SECONDS USER_SECONDS SYSTEM_SECONDS PEAK_KIB EXIT_STATUS

User and system time come from wait4 on the command, so they cover it and
every process it waited for (xargs and each reporow it started), and nothing
of the processes the benchmark runs beside it (servers, relays). The peak is
the largest resident set of the command or of any process it waited for.

This launcher is a process of its own, kept small, because a forked child
starts with its parent's resident pages and they count towards its peak: run
with -S -I it holds about 6.5 MiB, less than any reporow process.
"""

import os
import sys
import time

WRITE_NEW = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND


def main():
    out, err, *argv = sys.argv[1:]
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
            os.dup2(os.open(out, WRITE_NEW, 0o644), 1)
            os.dup2(os.open(err, WRITE_NEW, 0o644), 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    print("%.6f %.6f %.6f %d %d" % (wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss,
                                    os.waitstatus_to_exitcode(status)))


if __name__ == "__main__":
    main()
