#!/usr/bin/env python3
"""Stand-in desktop handler for the URI schemes the host may hand out.

The host launches the user's default handler for allowed outside links; the
tests register this script as that handler so every hand-off is observable.
Each launch appends its arguments as one JSON line, under a lock because the
host may launch several of us at once.
"""
import fcntl
import json
import os
import sys
import time


def main() -> int:
    target = os.environ.get("E2E_RECORD_FILE")
    if not target:
        return 2
    line = json.dumps({"t": time.time(), "pid": os.getpid(), "argv": sys.argv[1:]}) + "\n"
    fd = os.open(target, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, line.encode("utf-8"))
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
