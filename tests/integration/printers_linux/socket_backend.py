#!/usr/bin/python3
"""The tests' stand-in for CUPS's socket backend (Debian ships it only with
the full print system): sends the job's bytes to socket://HOST:PORT as they
are, over one connection."""
import os
import socket
import sys
import urllib.parse

if len(sys.argv) == 1:
    print('network socket "Unknown" "Raw TCP stand-in"')
    sys.exit(0)
uri = urllib.parse.urlsplit(os.environ["DEVICE_URI"])
data = open(sys.argv[6], "rb") if len(sys.argv) > 6 else sys.stdin.buffer
try:
    with socket.create_connection((uri.hostname, uri.port or 9100), timeout=30) as printer:
        while True:
            chunk = data.read(65536)
            if not chunk:
                break
            printer.sendall(chunk)
except OSError as e:
    print("ERROR: %s" % e, file=sys.stderr)
    sys.exit(1)  # CUPS_BACKEND_FAILED
