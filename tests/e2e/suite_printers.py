"""Receipt printers through the real program: the printer emulator over TCP
and a CUPS raw queue, inside the run's own network namespace, the once-only job
identifier, the desktop's settings, and closing while workers are blocked."""
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import e2e_host as harness

HERE = os.path.dirname(os.path.abspath(__file__))
SOCKET_BACKEND = os.path.join(HERE, "..", "integration", "printers_linux", "socket_backend.py")
EMULATOR = os.environ.get("BILLING_PRINTER_EMULATOR", "")
PRINTER_ADDRESS = "10.77.0.1"
QUEUE = "E2EReceipt"
ALREADY_ATTEMPTED = "This job was already attempted. Check the printer before making another copy."
CLOSE_LIMIT = 5.0  # the 1.5 s flush limit plus teardown on a loaded machine


def receipt_bytes(size, seed):
    """The page's receipt: every byte value, then a pattern."""
    return bytes(i if i < 256 else (i * 31 + seed) & 255 for i in range(size))


class Emulator:
    """billing-printer-emulator listening on PRINTER_ADDRESS in one of its
    modes, recording into a folder of its own."""

    def __init__(self, port, mode):
        self.folder = tempfile.mkdtemp(prefix="e2e-printer-")
        self.lines = []
        self._lock = threading.Lock()
        self.proc = subprocess.Popen([EMULATOR, "--listen", "%s:%d" % (PRINTER_ADDRESS, port), "--out", self.folder,
                                      "--mode", mode, "--no-preview"],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait_line(lambda line: line.startswith("ready "), 1, 10):
            raise RuntimeError("the emulator did not start: %r" % self.lines)

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def wait_line(self, match, count, timeout):
        """True once `count` lines satisfy `match`."""
        end = time.monotonic() + timeout
        while True:
            with self._lock:
                found = sum(1 for line in self.lines if match(line))
            if found >= count:
                return True
            if time.monotonic() > end:
                return False
            time.sleep(0.05)

    def jobs(self, count, timeout):
        """The bytes of every recorded job, once `count` of them ended."""
        self.wait_line(lambda line: line.startswith("job ") and " bytes" in line, count, timeout)
        names = sorted(n for n in os.listdir(self.folder) if n.endswith(".bin"))
        out = []
        for name in names:
            with open(os.path.join(self.folder, name), "rb") as f:
                out.append(f.read())
        return out

    def close(self):
        harness._end_group(self.proc)
        shutil.rmtree(self.folder, True)


class PrivateCupsd:
    """A CUPS server in a temporary folder, on a unix socket only, with the
    tests' stand-in socket backend; its raw queue feeds a TCP printer."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="e2e-cupsd-")
        d = lambda *p: os.path.join(self.root, *p)  # noqa: E731
        for sub in ("spool", "cache", "state", "log", "tmp", "conf", "bin/backend"):
            os.makedirs(d(sub))
        for sub in ("daemon", "filter", "notifier"):
            if os.path.exists("/usr/lib/cups/" + sub):
                os.symlink("/usr/lib/cups/" + sub, d("bin", sub))
        shutil.copy(SOCKET_BACKEND, d("bin/backend/socket"))
        os.chmod(d("bin/backend/socket"), 0o700)
        self.socket = d("cups.sock")
        with open(d("cupsd.conf"), "w") as f:
            f.write("LogLevel info\nListen %s\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" % self.socket)
        with open(d("cups-files.conf"), "w") as f:
            for key, sub in (("ServerRoot", "conf"), ("ServerBin", "bin"), ("RequestRoot", "spool"),
                             ("TempDir", "tmp"), ("CacheDir", "cache"), ("StateDir", "state"),
                             ("ErrorLog", "log/error_log"), ("AccessLog", "log/access_log"),
                             ("PageLog", "log/page_log")):
                f.write("%s %s\n" % (key, d(sub)))
        self.proc = subprocess.Popen(["/usr/sbin/cupsd", "-f", "-c", d("cupsd.conf"), "-s", d("cups-files.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.env = dict(os.environ, CUPS_SERVER=self.socket)
        end = time.monotonic() + 15
        while time.monotonic() < end:
            if os.path.exists(self.socket) and self.run("lpstat", "-r").returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("the private cupsd did not start")

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=20)

    def job_ids(self):
        out = self.run("lpstat", "-W", "all", "-o", QUEUE).stdout
        return sorted(int(line.split()[0].rsplit("-", 1)[1]) for line in out.splitlines() if line.strip())

    def close(self):
        harness._end_group(self.proc)
        shutil.rmtree(self.root, True)


class PrinterSuite(harness.HostTestCase):
    """Receipts from the page to printers, through the real host."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if os.environ.get("E2E_NETNS") != "inside":
            raise unittest.SkipTest("needs the run's own network namespace (root)")
        if not os.access(EMULATOR, os.X_OK):
            raise RuntimeError("BILLING_PRINTER_EMULATOR does not name the printer emulator: %r" % EMULATOR)
        # This namespace is the run's own: its address and its buffer sizes
        # touch nothing outside. Small buffers make a stalled printer felt.
        subprocess.run(["ip", "addr", "add", PRINTER_ADDRESS + "/32", "dev", "lo"], check=True)
        for name, value in (("tcp_wmem", "4096 16384 65536"), ("tcp_rmem", "4096 65536 65536")):
            with open("/proc/sys/net/ipv4/" + name, "w") as f:
                f.write(value)
        cls.printers = {
            "tcp": Emulator(9100, "ok"), "stall": Emulator(9101, "stall"), "silent": Emulator(9102, "blackhole"),
            "queue": Emulator(9103, "ok"),
        }
        cls.cupsd = PrivateCupsd()
        r = cls.cupsd.run("lpadmin", "-p", QUEUE, "-E", "-v", "socket://%s:9103" % PRINTER_ADDRESS)
        if r.returncode != 0:
            raise RuntimeError("lpadmin: " + r.stdout)
        cls.fake_bin = tempfile.mkdtemp(prefix="e2e-bin-")
        cls.settings_record = os.path.join(cls.fake_bin, "settings-args")
        program = os.path.join(cls.fake_bin, "gnome-control-center")
        with open(program, "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % cls.settings_record)
        os.chmod(program, 0o755)

    @classmethod
    def tearDownClass(cls):
        for printer in getattr(cls, "printers", {}).values():
            printer.close()
        if getattr(cls, "cupsd", None):
            cls.cupsd.close()
        if getattr(cls, "fake_bin", None):
            shutil.rmtree(cls.fake_bin, True)
        super().tearDownClass()

    def host(self):
        return harness.HostRun(self, env_changes={
            "CUPS_SERVER": self.cupsd.socket, "LPDEST": None, "PRINTER": None,
            "PATH": self.fake_bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        })

    def test_tcp_receipt_prints_once_per_job_identifier(self):
        host = self.host()
        host.boot()
        rep = host.command("printer-tcp", "printer-tcp", timeout=60)["data"]
        first, again = rep["first"], rep["again"]
        self.assertEqual(first, {"event": "printer-result", "ok": True, "printerId": first["printerId"],
                                 "result": {"status": "sent"}}, host.diagnostics())
        self.assertEqual(again, {"event": "printer-result", "ok": False, "printerId": again["printerId"],
                                 "error": ALREADY_ATTEMPTED})
        arrived = self.printers["tcp"].jobs(1, 10)
        time.sleep(1.0)
        arrived = self.printers["tcp"].jobs(1, 0)
        self.assertEqual(len(arrived), 1, "the refused retry must not reach the printer")
        self.assertEqual(arrived[0], receipt_bytes(rep["size"], 7) * 2, "two copies over one connection")

    def test_raw_queue_receives_every_copy_in_one_job(self):
        host = self.host()
        host.boot()
        rep = host.command("printer-raw", "printer-raw", timeout=60)["data"]
        self.assertEqual(rep["info"]["result"], {"platform": "linux", "system": True, "bluetooth": True,
                                                 "tcp": True, "usb": False})
        self.assertTrue(rep["scan"]["ok"], rep["scan"])
        self.assertEqual([(d["id"], d["name"], d["transport"]) for d in rep["scan"]["result"]["devices"]],
                         [(QUEUE, QUEUE, "system")])
        self.assertEqual(rep["connect"]["result"], {"status": "connected"})
        print_result = rep["print"]
        self.assertTrue(print_result["ok"], print_result)
        self.assertEqual(print_result["result"]["status"], "queued")
        self.assertEqual(self.cupsd.job_ids(), [print_result["result"]["spoolerJob"]],
                         "one job, and none from the connection test")
        arrived = self.printers["queue"].jobs(1, 20)
        self.assertEqual(arrived, [receipt_bytes(rep["size"], 3) * 3])

    def test_settings_open_the_desktop_panel(self):
        host = self.host()
        host.boot()
        rep = host.command("printer-settings", "printer-settings", timeout=30)["data"]
        self.assertEqual(rep["opened"]["result"], {"status": "opened"})
        self.assertEqual(rep["wrongCase"]["error"], "Unknown printer settings page.")
        end = time.monotonic() + 10
        while time.monotonic() < end and not os.path.exists(self.settings_record):
            time.sleep(0.1)
        with open(self.settings_record) as f:
            self.assertEqual(f.read(), "printers\n")

    def test_close_while_fifty_workers_are_blocked(self):
        host = self.host()
        host.boot()
        host.command("printer-stall", "printer-stall", timeout=60)
        self.assertTrue(self.printers["stall"].wait_line(lambda line: line.endswith("accepted, not reading"), 25, 20),
                        "the stalled printer did not get its 25 connections" + host.diagnostics())
        time.sleep(0.5)  # the stalled sends are now waiting for room
        started = time.monotonic()
        host.close_with("close-button")
        code = host.wait_exit(CLOSE_LIMIT + 5)
        took = time.monotonic() - started
        self.assertEqual(code, 0, "exit code" + host.diagnostics())
        self.assertLess(took, CLOSE_LIMIT, "closing took %.2f s" % took)
        self.assertNotIn("AddressSanitizer", host.stderr())
