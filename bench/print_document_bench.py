#!/usr/bin/env python3
"""A bill of about 1.9 MB printed silently to GTK's "Print to File" by the
real program: the time from the page's printer request to its "queued"
event, measured in the page, and until the PDF is on disk.

    cmake --build --preset linux --target billing-e2e
    xvfb-run -a -s "-screen 0 1600x1200x24" bench/print_document_bench.py build/linux/e2e-host [runs]

Uses the end-to-end fixture program (its page has the "print-large" control)
with private folders and no print server.
"""
import os
import statistics
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import e2e_host  # noqa: E402


class _Run(unittest.TestCase):
    def runTest(self):
        pass


def main():
    if len(sys.argv) < 2 or not os.environ.get("DISPLAY"):
        sys.exit(__doc__)
    e2e_host.PROGRAM_FOLDER = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    case = _Run()
    try:
        host = e2e_host.HostRun(case, env_changes={"CUPS_SERVER": "/nonexistent/cups.sock", "LPDEST": None,
                                                   "PRINTER": None})
        host.boot()
        output = os.path.join(host.root, "output.pdf")
        queued, written = [], []
        for i in range(runs):
            if os.path.exists(output):
                os.unlink(output)
            t0 = time.monotonic()
            rep = host.command("print-large", "print-large", timeout=180)["data"]
            if not rep["event"] or rep["event"].get("result") != {"status": "queued"}:
                sys.exit("run %d did not print: %r" % (i + 1, rep["event"]))
            while not os.path.exists(output) and time.monotonic() - t0 < 60:
                time.sleep(0.01)
            written.append((time.monotonic() - t0) * 1000)
            queued.append(rep["ms"])
            print("run %d: %d bytes of HTML, request to \"queued\" %d ms" % (i + 1, rep["htmlBytes"], rep["ms"]))
        print("print_document_1_9MB_to_file first_run_ms=%d best_ms=%d median_ms=%d runs=%d" % (
            queued[0], min(queued), statistics.median(queued), runs))
        print("  (click to PDF on disk, as seen by this script: median %d ms, including the page's report)" %
              statistics.median(written))
    finally:
        case.doCleanups()


if __name__ == "__main__":
    main()
