#!/usr/bin/env python3
"""End-to-end tests of the Linux billing host: the real program, a real
WebKitGTK view, a real X server (run under xvfb-run), no stand-ins.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 e2e_host.py --program-folder DIR [Suite ...]

DIR holds `billing`, `app.bundle` packed from fixture-app/ and the web
extension. The fixture page reports what it sees by asking the host to open a
"tel:" link; every run registers record_uri.py as the desktop's handler for
the schemes the host may hand out, so both those reports and any link the host
wrongly lets out are written to a file the tests read.

When the process may create a network namespace, the whole run moves into a
fresh one that has nothing but loopback, so a fault in the host's request
blocking can never reach another machine.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import x11  # noqa: E402

FIXTURE = os.path.join(HERE, "fixture-app")
RECORDER = os.path.join(HERE, "record_uri.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

TITLE = "Tavrin Billing Premium"
START = "billing://app/assets/index.html"
PREFIX = "billing://app/assets/"
PORT = 47123
LOCK_NAME = "QUELB_TavrinBilling_Native_1.lock"
BASE_SIZE = (1240, 850)
MIN_SIZE = (440, 480)
FILES_CHANGED = ("Billing needs your attention: App files are missing or changed. "
                 "Reinstall the official update; retain your data folders.")
ALREADY_OPEN = "Billing is already open: Switch to the existing Billing window on your taskbar."
LINK_REFUSED = "This link cannot be opened by Billing."
REPORT_PREFIXES = ("tel:e2e.", "https://api.whatsapp.com/e2e.")
HANDLED_SCHEMES = ("tel", "https", "http", "mailto")

PROGRAM_FOLDER = None  # set from the command line

BOOT_TIMEOUT = 30.0


# --------------------------------------------------------------------------
# Outside world stand-ins

class LoopbackListener:
    """Accepts on the loopback port the page aims its outside requests at,
    over IPv4 and IPv6, and keeps whatever arrives. Anything recorded here
    is a request the host should have stopped."""

    def __init__(self, port=PORT):
        self.port = port
        self.hits = []
        self.notes = []
        self._lock = threading.Lock()
        self._socks = []
        self._stop = False
        for family, addr in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            s = socket.socket(family, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            try:
                s.bind((addr, port))
            except OSError as e:
                s.close()
                if family == socket.AF_INET:
                    raise
                self.notes.append("no IPv6 loopback listener: %s" % e)
                continue
            s.listen(64)
            s.settimeout(0.2)
            self._socks.append(s)
        self._threads = [threading.Thread(target=self._accept, args=(s,), daemon=True) for s in self._socks]
        for t in self._threads:
            t.start()

    def _accept(self, server):
        while not self._stop:
            try:
                conn, peer = server.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn, peer), daemon=True).start()

    def _serve(self, conn, peer):
        data = b""
        conn.settimeout(1.5)
        try:
            while b"\r\n\r\n" not in data and len(data) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        with self._lock:
            self.hits.append({"peer": str(peer), "bytes": data[:300].decode("latin-1")})
        try:
            body = b"leaked"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
                         b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        except OSError:
            pass
        conn.close()

    def snapshot(self):
        with self._lock:
            return list(self.hits)

    def close(self):
        self._stop = True
        for s in self._socks:
            s.close()
        for t in self._threads:
            t.join(2)


def run(cmd, timeout=10, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout, **kw)


def visible_windows(name=TITLE, display=None):
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    try:
        r = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)], timeout=5, env=env)
    except subprocess.TimeoutExpired:
        return []
    return [int(x) for x in r.stdout.split()]


def window_geometry(window, display=None):
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    r = run(["xdotool", "getwindowgeometry", "--shell", str(window)], timeout=5, env=env)
    values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def free_loopback_ports(count):
    # Held open together so the system cannot hand out the same port twice.
    socks = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
    try:
        for s in socks:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def loopback_port_refuses(port):
    # Only a refusal shows nothing listens; a timeout or any other error
    # could hide a server.
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1.0):
            return False
    except ConnectionRefusedError:
        return True
    except OSError:
        return False


def process_tree(root_pid):
    """Every living descendant of root_pid: pid -> (parent pid, argv)."""
    parents, argvs = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        # The command name in parentheses may itself hold spaces or brackets.
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
        argvs[int(entry)] = argv
    tree, frontier = {}, [root_pid]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in tree:
                tree[pid] = (ppid, argvs[pid])
                frontier.append(pid)
    return tree


def environment_names(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return {e.split(b"=", 1)[0].decode("utf-8", "replace") for e in f.read().split(b"\0") if e}
    except OSError:
        return None


def top_level_windows(display):
    """Every mapped window directly under the root, named or not."""
    env = dict(os.environ, DISPLAY=display)
    try:
        r = run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""], timeout=5, env=env)
    except subprocess.TimeoutExpired:
        return []
    return [int(x) for x in r.stdout.split()]


def window_pid(display, window):
    """The process a window says it belongs to (_NET_WM_PID), or None."""
    env = dict(os.environ, DISPLAY=display)
    try:
        r = run(["xdotool", "getwindowpid", str(window)], timeout=5, env=env)
    except subprocess.TimeoutExpired:
        return None
    return int(r.stdout) if r.returncode == 0 and r.stdout.strip().isdigit() else None


def _end_group(proc):
    """Ends a process this harness started, with whatever it started itself."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def mirror_dir(target, source, skip):
    """A copy of a system data folder made of links, without the parts that
    would let the desktop's own handlers or defaults take part."""
    os.makedirs(target, exist_ok=True)
    if not os.path.isdir(source):
        return
    for entry in os.listdir(source):
        if entry in skip or entry.endswith("mimeapps.list"):
            continue
        os.symlink(os.path.join(source, entry), os.path.join(target, entry))


# --------------------------------------------------------------------------
# One run of the program

class HostRun:
    """The program started with its own private folders, recorder and log."""

    def __init__(self, test, folder=None, profile=None, env_changes=None, handlers=HANDLED_SCHEMES,
                 display=None, end_with_test=True):
        self.test = test
        self.end_with_test = end_with_test
        self.folder = folder or PROGRAM_FOLDER
        self.root = profile or tempfile.mkdtemp(prefix="e2e-host-")
        if not profile and end_with_test and not os.environ.get("E2E_KEEP_TEMP"):
            # Registered first, so it runs after the program is ended.
            test.addCleanup(shutil.rmtree, self.root, True)
        self.display = display or os.environ.get("DISPLAY")
        self.proc = None
        self.helpers = []
        self._others = []
        self.started = None
        self.main_window = None
        self._seen_seq = set()
        self.record_file = os.path.join(self.root, "recorded.jsonl")
        self.stderr_path = os.path.join(self.root, "stderr-%d.txt" % time.time_ns())
        self.stdout_path = self.stderr_path.replace("stderr", "stdout")
        self.env = self._environment(handlers)
        if env_changes:
            for k, v in env_changes.items():
                if v is None:
                    self.env.pop(k, None)
                else:
                    self.env[k] = v

    def _environment(self, handlers):
        d = lambda *p: os.path.join(self.root, *p)  # noqa: E731
        for sub in ("home", "data/applications", "config", "cache", "sysdata", "sysconfig"):
            os.makedirs(d(sub), exist_ok=True)
        if not os.path.exists(d("runtime")):
            os.makedirs(d("runtime"))
        os.chmod(d("runtime"), 0o700)
        if not os.listdir(d("sysdata")):
            mirror_dir(d("sysdata"), "/usr/share", skip={"applications"})
            mirror_dir(d("sysconfig"), "/etc/xdg", skip=set())
        if handlers:
            with open(d("data/applications/e2e-recorder.desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=E2E recorder\nNoDisplay=true\n"
                        "Exec=%s %s %%u\nMimeType=%s\n" % (PYTHON, RECORDER,
                                                         "".join("x-scheme-handler/%s;" % s for s in handlers)))
            with open(d("config/mimeapps.list"), "w") as f:
                f.write("[Default Applications]\n")
                for s in handlers:
                    f.write("x-scheme-handler/%s=e2e-recorder.desktop\n" % s)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update({
            "HOME": d("home"), "XDG_DATA_HOME": d("data"), "XDG_CONFIG_HOME": d("config"),
            "XDG_CACHE_HOME": d("cache"), "XDG_RUNTIME_DIR": d("runtime"),
            "XDG_DATA_DIRS": d("sysdata"), "XDG_CONFIG_DIRS": d("sysconfig"),
            "E2E_RECORD_FILE": self.record_file, "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11",
            "DISPLAY": self.display,
        })
        return env

    # -- process --
    def _session_bus(self):
        """A private session bus, as a desktop session has. Without one, D-Bus
        autolaunches a bus (and an accessibility bus) tied to the X server
        that outlive the run and point the next run at deleted folders."""
        path = os.path.join(self.root, "bus")
        if not os.path.exists(path):
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--address=unix:path=%s" % path], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=self.env, start_new_session=True)
            if self.end_with_test:
                self.test.addCleanup(_end_group, bus)
            else:
                self.helpers.append(bus)
            end = time.monotonic() + 10
            while not os.path.exists(path) and time.monotonic() < end and bus.poll() is None:
                time.sleep(0.05)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=%s" % path

    def start(self):
        if shutil.which("dbus-daemon"):
            self._session_bus()
        self.stderr_path = os.path.join(self.root, "stderr-%d.txt" % time.time_ns())
        self.stdout_path = self.stderr_path.replace("stderr", "stdout")
        self.main_window = None
        self._others = visible_windows(display=self.display)
        self.started = time.monotonic()
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([os.path.join(self.folder, "billing")], cwd=self.root, env=self.env,
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL, start_new_session=True)
        if self.end_with_test:
            self.test.addCleanup(self.kill)
        return self

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def kill(self):
        if self.proc is None or self.proc.returncode is not None and not self._group_alive():
            return
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def _group_alive(self):
        try:
            os.killpg(self.proc.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def diagnostics(self):
        tail = self.stderr()[-3000:]
        return "\n--- program stderr (tail) ---\n%s\n--- recorded URIs ---\n%s" % (
            tail, "\n".join(u[:200] for u in self.recorded_uris())[-2000:])

    def wait_stderr_line(self, text, timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.stderr().splitlines():
                return True
            if not self.alive():
                return text in self.stderr().splitlines()
            time.sleep(0.1)
        return False

    # -- what the recorder saw --
    def _records(self):
        try:
            with open(self.record_file, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
        return out

    def recorded_uris(self):
        """Every URI handed to the desktop, reports included, in arrival order."""
        return [r["argv"][0] if r["argv"] else "" for r in self._records()]

    def handed_out(self):
        """URIs handed to the desktop that are not the page's own reports."""
        return [u for u in self.recorded_uris() if not u.startswith(REPORT_PREFIXES)]

    def reports(self):
        chunks = {}
        for uri in self.recorded_uris():
            for prefix in REPORT_PREFIXES:
                if uri.startswith(prefix):
                    instance, seq, index, count, payload = uri[len(prefix):].split(".", 4)
                    chunks.setdefault((instance, int(seq), int(count)), {})[int(index)] = payload
        out = []
        for (instance, seq, count), parts in chunks.items():
            if len(parts) == count:
                text = urllib.parse.unquote("".join(parts[i] for i in range(count)), errors="strict")
                out.append(json.loads(text))
        return out

    def wait_report(self, kind, timeout=20.0, fresh=True):
        """The next report of this kind not yet returned by an earlier call."""
        end = time.monotonic() + timeout
        while True:
            for rep in sorted(self.reports(), key=lambda r: r["seq"]):
                key = (rep["instance"], rep["seq"])
                if rep["kind"] == kind and not (fresh and key in self._seen_seq):
                    self._seen_seq.add(key)
                    return rep
            if time.monotonic() > end:
                kinds = [(r["kind"], r["seq"]) for r in sorted(self.reports(), key=lambda r: r["seq"])]
                self.test.fail("no %r report within %.0f s (reports so far: %s; program %s)%s" % (
                    kind, timeout, kinds, "running" if self.alive() else "exited %s" % self.proc.returncode,
                    self.diagnostics()))
            time.sleep(0.1)

    def error_reports(self):
        return [r for r in self.reports() if r["kind"] == "error"]

    # -- windows and input --
    def wait_main_window(self, timeout=BOOT_TIMEOUT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            wins = [w for w in visible_windows(display=self.display) if w not in self._others]
            if wins:
                self.main_window = wins[0]
                return self.main_window
            if not self.alive():
                break
            time.sleep(0.1)
        self.test.fail("the main window did not appear" + self.diagnostics())

    def boot(self, timeout=BOOT_TIMEOUT):
        """Starts the program and waits for the page's first report."""
        if self.proc is None or not self.alive():
            self.start()
        rep = self.wait_report("boot", timeout)
        self.wait_main_window()
        self.controls = rep["data"]["controls"]
        return rep

    def xdotool(self, *args, timeout=10):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return run(["xdotool"] + [str(a) for a in args], timeout=timeout, env=env)

    def click(self, control, button=1, modifier=None):
        pos = self.controls[control]
        args = []
        if modifier:
            args += ["keydown", modifier]
        args += ["mousemove", "--window", self.main_window, pos["x"], pos["y"], "sleep", "0.1", "click", button]
        if modifier:
            args += ["keyup", modifier]
        self.xdotool(*args)

    def command(self, control, kind, timeout=30.0):
        """Clicks a command control and returns the report it produces."""
        self.click(control)
        return self.wait_report(kind, timeout)

    def state(self):
        return self.command("report", "state")["data"]

    def dialogs(self, exclude=()):
        return [w for w in visible_windows(display=self.display)
                if w not in exclude and w not in self._others and w != self.main_window]

    def wait_dialog(self, exclude=(), timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = self.dialogs(exclude)
            if found:
                return found[0]
            time.sleep(0.1)
        self.test.fail("no dialog window appeared" + self.diagnostics())

    def press(self, window, key):
        self.xdotool("windowfocus", window)
        time.sleep(0.2)
        self.xdotool("key", "--window", window, key)

    def dismiss(self, window, key="Return", timeout=8.0):
        """Presses the key on the dialog until it goes away."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if window not in visible_windows(display=self.display):
                return True
            self.press(window, key)
            for _ in range(10):
                if window not in visible_windows(display=self.display):
                    return True
                time.sleep(0.1)
        return False

    def close_with(self, how):
        if how == "SIGTERM":
            self.proc.send_signal(signal.SIGTERM)
        elif how == "SIGINT":
            self.proc.send_signal(signal.SIGINT)
        elif how == "close-button":
            with x11.Display(self.display) as d:
                d.request_close(self.main_window)
        else:
            raise ValueError(how)


class HostTestCase(unittest.TestCase):
    maxDiff = 6000
    needs_listener = False
    listener = None

    @classmethod
    def setUpClass(cls):
        if cls.needs_listener:
            cls.listener = LoopbackListener()

    @classmethod
    def tearDownClass(cls):
        if cls.listener:
            cls.listener.close()
            cls.listener = None

    def assertListenerSilent(self, since=0, grace=1.0):
        time.sleep(grace)
        hits = self.listener.snapshot()[since:]
        self.assertEqual(hits, [], "requests reached the loopback listener")

    def assertNoPageErrors(self, host):
        self.assertEqual(host.error_reports(), [], "the fixture page hit an error")


def expected_asset(name):
    with open(os.path.join(FIXTURE, name), "rb") as f:
        body = f.read()
    if name.endswith(".js"):
        ctype = "application/javascript; charset=utf-8"
    elif name.endswith(".css"):
        ctype = "text/css; charset=utf-8"
    else:
        ctype = "text/html; charset=utf-8"
    return body, ctype


def fixed_headers(ctype):
    return sorted([["cache-control", "no-store"], ["content-type", ctype],
                   ["referrer-policy", "no-referrer"], ["x-content-type-options", "nosniff"]])


REQUIRED_SCRIPTS = [
    "native-bridge.js", "billing-guards.js", "billing-appearance.js", "billing-business-reset.js",
    "billing-catalog-import.js", "billing-demo-catalogues.js", "billing-demo-cleanup.js", "industry-core.js",
    "industry-electronics.js", "industry-garage-ui.js", "industry-garage.js", "industry-pharmacy-ui.js",
    "industry-pharmacy.js", "industry-restaurant-ui.js", "industry-restaurant.js", "industry-salon-ui.js",
    "industry-salon.js", "industry-service.js", "industry-specialty-ui.js", "industry-specialty.js",
    "industry-trade-documents.js", "industry-trade-master.js", "industry-trade-ops.js", "industry-trade-staff.js",
    "industry-trade-ui-admin.js", "industry-trade-ui-master.js", "industry-trade-ui-money.js",
    "industry-trade-ui-ops.js", "industry-trade-ui.js", "industry-trade.js", "printers.js",
]


# --------------------------------------------------------------------------
# Suites

class AssetSuite(HostTestCase):
    """What the app origin serves, and how."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls._report = None

    def host_report(self):
        # One program run serves every test here; the page probes once.
        cls = type(self)
        if cls._report is None:
            host = HostRun(self)
            boot = host.boot()
            cls._boot = boot
            cls._report = host.command("assets", "assets", timeout=60)["data"]
            self.assertNoPageErrors(host)
        return cls._report

    def test_page_and_its_files_load_on_the_app_origin(self):
        self.host_report()
        boot = type(self)._boot["data"]
        self.assertEqual(boot["href"], START)
        self.assertEqual(boot["origin"], "billing://app")
        self.assertTrue(boot["secure"], "the app origin must count as a secure context")
        self.assertEqual(boot["fixtureScripts"], REQUIRED_SCRIPTS, "every script tag ran, in order")
        self.assertEqual(boot["css"], {"billingAppearance": "applied", "industry": "applied"})
        self.assertTrue(boot["api"]["hasApi"] and boot["api"]["frozen"])

    def test_answers_by_address_and_method(self):
        probes = {(p["url"], p["method"]): p for p in self.host_report()["probes"]}
        served = [
            # (address, method, member)
            (START, "GET", "index.html"),
            (PREFIX + "printers.js", "GET", "printers.js"),
            (PREFIX + "industry.css", "GET", "industry.css"),
            (PREFIX + "billing-appearance.css", "GET", "billing-appearance.css"),
            (PREFIX + "upper.JS", "GET", "upper.JS"),
            (PREFIX + "style.CSS", "GET", "style.CSS"),
            (PREFIX + "notes.txt", "GET", "notes.txt"),
            (PREFIX + "probe.js.map", "GET", "probe.js.map"),
            (PREFIX + "utf8.txt", "GET", "utf8.txt"),
            (PREFIX + "empty.txt", "GET", "empty.txt"),
            (PREFIX + "large.js", "GET", "large.js"),
            (PREFIX + "sub/inner.js", "GET", "sub/inner.js"),
            (PREFIX + "pct%41.css", "GET", "pct%41.css"),
            (PREFIX + "e2e-driver.js", "GET", "e2e-driver.js"),
            (PREFIX + "printers.js#fragment", "GET", "printers.js"),
            (START + "#route/with?question", "GET", "index.html"),
        ]
        refused = [
            (START + "?x=1", "GET"), (START + "?", "GET"), (PREFIX + "printers.js?v=1", "GET"),
            (PREFIX + "INDEX.html", "GET"), (PREFIX + "Printers.js", "GET"), (PREFIX + "printers.JS", "GET"),
            (PREFIX, "GET"), (PREFIX + "pctA.css", "GET"), (PREFIX + "printers.js%23x", "GET"),
            (PREFIX + "sub%2Finner.js", "GET"), (PREFIX + "missing.js", "GET"), ("billing://app/", "GET"),
            ("billing://app/index.html", "GET"), ("billing://app/assets", "GET"),
            (PREFIX + "printers.js", "POST"), (PREFIX + "printers.js", "PUT"), (PREFIX + "printers.js", "DELETE"),
            (START, "POST"), (PREFIX + "printers.js", "HEAD"),
        ]
        for url, method, member in served:
            with self.subTest(url=url, method=method):
                body, ctype = expected_asset(member)
                p = probes[(url, method)]
                self.assertEqual(p["outcome"], "response", p)
                self.assertEqual((p["status"], p["statusText"]), (200, "OK"))
                self.assertEqual(sorted(p["headers"]), fixed_headers(ctype))
                self.assertEqual((p["length"], p["sha256"]), (len(body), hashlib.sha256(body).hexdigest()),
                                 "the body must be the member's bytes, unchanged")
        for url, method in refused:
            with self.subTest(url=url, method=method):
                p = probes[(url, method)]
                self.assertEqual(p["outcome"], "response", p)
                self.assertEqual((p["status"], p["statusText"]), (403, "Blocked"))
                self.assertEqual(sorted(p["headers"]), fixed_headers("text/plain"))
                self.assertEqual(p["length"], 0)

    def test_resource_loads_follow_the_declared_types(self):
        rep = self.host_report()
        el = rep["elements"]
        cases = [
            # (what, observed, expected)
            ("script served as html is refused", (el["upperScript"], el["upperRan"]), ("failed", False)),
            ("style sheet served as html is not applied", el["upperCssApplied"], ""),
            ("percent sign in a member name is taken literally", (el["pctCss"], el["pctCssApplied"]), ("loaded", "applied")),
            ("member in a subfolder runs", el["subScript"], "loaded"),
            ("large script arrives whole", (el["largeScript"], el["largeEntries"]), ("loaded", 1500)),
            ("image of an unknown name fails", el["missingImg"], "failed"),
            ("document type", (rep["document"]["contentType"], rep["document"]["characterSet"]), ("text/html", "UTF-8")),
            ("no referrer", rep["document"]["referrer"], ""),
        ]
        for what, observed, expected in cases:
            with self.subTest(what):
                self.assertEqual(observed, expected)
        xhr = rep["xhr"]
        self.assertEqual((xhr["outcome"], xhr["status"], xhr["statusText"]), ("response", 200, "OK"))
        self.assertEqual(xhr["text"], expected_asset("notes.txt")[0].decode())


class OutsideSuite(HostTestCase):
    """Nothing outside the app origin is fetched, whatever the kind of load."""
    needs_listener = True

    def test_outside_requests_fail_and_reach_nothing(self):
        host = HostRun(self)
        host.boot()
        before = len(self.listener.snapshot())
        res = host.command("outside", "outside", timeout=120)["data"]
        must_fail = [
            "fetch-http", "fetch-http-no-cors", "fetch-https", "fetch-v6", "fetch-localhost",
            "fetch-keepalive-post", "fetch-data", "fetch-file", "fetch-foreign-blob", "xhr-http", "xhr-data",
            "img-http", "img-v6", "img-data", "img-file", "script-http", "script-data", "css-http", "ws", "ws-v6",
            "wss", "eventsource", "iframe-http", "iframe-data",
        ]
        for name in must_fail:
            with self.subTest(name):
                self.assertIn(name, res)
                self.assertNotIn(res[name]["outcome"], ("loaded", "loaded-opaque"), res[name])
        self.assertFalse(res["dataScriptRan"], "a data: script ran")
        with self.subTest("the page's own blob and assets still load"):
            self.assertEqual((res["own-blob"]["outcome"], res["own-blob"]["text"], res["own-blob"]["img"]),
                             ("loaded", "own blob text", "loaded"))
            self.assertEqual((res["own-asset"]["outcome"], res["own-asset"]["status"]), ("loaded", 200))
        with self.subTest("nothing reached the loopback listener"):
            self.assertListenerSilent(before)
        with self.subTest("nothing was handed to the desktop"):
            self.assertEqual(host.handed_out(), [])
        self.assertNoPageErrors(host)


class NavigationSuite(HostTestCase):
    """The view only ever shows the start page and its routes; the rest is
    handed to the allowed-link check, and no second window ever opens."""
    needs_listener = True

    def test_script_navigations(self):
        host = HostRun(self)
        host.boot()
        before = len(self.listener.snapshot())
        host.click("nav-script")
        try:
            rep = host.wait_report("nav-script", timeout=60)["data"]
        except AssertionError:
            steps = [r["data"]["name"] for r in sorted(host.reports(), key=lambda r: r["seq"]) if r["kind"] == "nav-step"]
            self.fail("the page was lost; last navigation started: %r (program %s)%s" % (
                steps[-1] if steps else None, "running" if host.alive() else "exited", host.diagnostics()))
        results = {r["name"]: r for r in rep["results"]}
        stays = ["other-asset", "query", "empty-query", "origin-root", "asset-root", "letter-case", "host-case",
                 "longer-name", "assign", "replace", "form-get", "http", "https", "about-blank", "data", "mailto", "tel"]
        for name in stays:
            with self.subTest(name):
                self.assertEqual((results[name]["href"], results[name]["sameDocument"]), (START, True),
                                 "a navigation away from the start page went ahead")
        routes = [("hash-set", START + "#route-a"), ("hash-full", START + "#route-b"),
                  ("hash-empty", START + "#"), ("hash-link-click", START + "#route-c")]
        for name, href in routes:
            with self.subTest(name):
                self.assertEqual((results[name]["href"], results[name]["sameDocument"], results[name]["hashchangeFired"]),
                                 (href, True, True), "a route of the start page was not followed")
        time.sleep(1.0)
        self.assertEqual(host.handed_out(), ["tel:+15550101"],
                         "only the allowed address may reach the desktop, once")
        self.assertListenerSilent(before)
        self.assertNoPageErrors(host)

    def test_clicks_on_links_and_new_window_requests(self):
        host = HostRun(self)
        host.boot()
        before = len(self.listener.snapshot())
        main = host.main_window
        cases = [
            # (control, mouse button, modifier, expected hash afterwards, handed to the desktop)
            ("blank-app", 1, None, "", []),
            ("blank-tel", 1, None, "", ["tel:+15550102"]),
            ("open-app", 1, None, "", []),
            ("open-tel", 1, None, "", ["tel:+15550103"]),
            ("open-http", 1, None, "", []),
            ("link-tel", 1, None, "", ["tel:+15550100"]),
            ("link-mailto", 1, None, "", []),
            ("link-http", 1, None, "", []),
            ("link-https", 1, None, "", []),
            ("link-asset", 1, None, "", []),
            ("link-download", 1, None, "", []),
            ("link-http", 2, None, "", []),
            ("link-asset", 2, None, "", []),
            ("link-http", 1, "ctrl", "", []),
            ("link-asset", 1, "ctrl", "", []),
            ("link-tel", 2, None, "", ["tel:+15550100"]),
            ("link-hash", 1, None, "#clicked-route", []),
        ]
        for control, button, modifier, hash_after, handed in cases:
            with self.subTest(control=control, button=button, modifier=modifier):
                already = len(host.handed_out())
                heard = len(self.listener.snapshot())
                host.click(control, button, modifier)
                state = host.state()
                self.assertEqual((state["sameDocument"], state["href"]), (True, START + hash_after),
                                 "the click took the view away from the app")
                self.assertEqual(visible_windows(display=host.display), [main], "a second window opened")
                deadline = time.monotonic() + (3.0 if handed else 1.0)
                while time.monotonic() < deadline and len(host.handed_out()) < already + len(handed):
                    time.sleep(0.1)
                # Connections opened for a click show up late; wait for them
                # so that each one is charged to the click that caused it.
                time.sleep(2.5 if control in ("link-http", "link-https", "open-http") else 0.3)
                self.assertEqual(host.handed_out()[already:], handed)
                self.assertEqual(self.listener.snapshot()[heard:], [], "the click reached the network")
        state = host.state()
        opened = {r["name"]: r["result"] for r in state["openResults"]}
        self.assertEqual(opened, {"open-app": "null", "open-tel": "null", "open-http": "null"},
                         "window.open must not hand the page a window")
        downloads = [os.path.join(dp, f) for base in (host.root,) for dp, _, fs in os.walk(base)
                     for f in fs if f.startswith("notes")]
        self.assertEqual(downloads, [], "a download was written")
        self.assertListenerSilent(before)
        self.assertNoPageErrors(host)


class SharedHost(HostTestCase):
    """One program run serves every test of the class; it ends with the class."""
    env = {}
    host = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = None

    def shared_host(self):
        cls = type(self)
        if cls.host is None or not cls.host.alive():
            cls.host = HostRun(self, env_changes=cls.env, end_with_test=False)
            cls.host.boot()
        cls.host.test = self
        return cls.host

    @classmethod
    def tearDownClass(cls):
        if cls.host:
            cls.host.kill()
            for helper in cls.host.helpers:
                _end_group(helper)
            if not os.environ.get("E2E_KEEP_TEMP"):
                shutil.rmtree(cls.host.root, True)
        super().tearDownClass()


class BridgeSuite(SharedHost):
    """The message protocol between the page and the host."""

    def test_requests_and_replies(self):
        host = self.shared_host()
        already = len(host.handed_out())
        rep = host.command("bridge", "bridge", timeout=120)["data"]
        self.assertTrue(rep["api"]["hasApi"] and rep["api"]["frozen"] and rep["api"]["chromeFrozen"])
        self.assertEqual(rep["api"]["href"], START + "#bridge-route")
        res = rep["results"]
        unknown = lambda i: {"error": "Unknown native request.", "id": i, "ok": False}  # noqa: E731
        cases = [
            # (case, expected messages, each as received)
            ("unknown-op", [unknown(7)]),
            ("id-zero", [unknown(0)]),
            ("id-max-safe", [unknown(9007199254740991)]),
            ("id-negative", []), ("id-fraction", []), ("id-string", []), ("id-null", []), ("id-missing", []),
            ("op-missing", [{"error": "[json.exception.out_of_range.403] key 'op' not found", "id": 3, "ok": False}]),
            ("op-number", []), ("op-null", []),
            ("op-other-case", [unknown(10)]),
            ("extra-keys", [unknown(14)]),
            ("unicode-text", [unknown(15)]),
            ("lone-surrogate", []),
            ("string", []), ("json-in-string", []), ("number", []), ("array", []), ("null", []), ("boolean", []),
            ("open-no-url", [{"error": "[json.exception.out_of_range.403] key 'url' not found", "id": 17, "ok": False}]),
            ("open-url-number", [{"error": "[json.exception.type_error.302] type must be string, but is number",
                                  "id": 18, "ok": False}]),
        ]
        for name, expected in cases:
            with self.subTest(name):
                r = res[name]
                self.assertTrue(r["sentinelAnswered"], "the bridge stopped answering")
                self.assertIsNone(r["postError"])
                self.assertEqual([m["data"] for m in r["received"]], expected)
                for m in r["received"]:
                    self.assertEqual((m["type"], m["isEvent"]), ("object", True), "replies arrive parsed")
                    self.assertEqual(m["keys"], sorted(m["keys"]), "reply keys in ascending order")
        for name, ident in (("save-document-empty", 19), ("backup-empty", 20)):
            with self.subTest(name):
                got = [m["data"] for m in res[name]["received"]]
                self.assertEqual(len(got), 1, got)
                self.assertEqual((sorted(got[0]), got[0]["id"], got[0]["ok"]), (["error", "id", "ok"], ident, False))
                self.assertIsInstance(got[0]["error"], str)
                self.assertTrue(got[0]["error"])
        with self.subTest("listener removal"):
            lr = res["listener-removal"]
            self.assertEqual(len(lr["heard"]), 1, "a listener added twice hears once; a removed one nothing")
            self.assertEqual((lr["first"]["error"], lr["second"]["error"]), ("Unknown native request.",) * 2)
        for name, printer_id in (("printer-unknown-action", 4), ("printer-large-id", 9007199254740991)):
            with self.subTest(name):
                r = res[name]
                self.assertTrue(r["eventArrived"])
                self.assertEqual(len(r["received"]), 1, "one event and no reply: %r" % r["received"])
                ev = r["received"][0]
                self.assertEqual(ev["keys"], ["error", "event", "ok", "printerId"])
                self.assertEqual((ev["data"]["event"], ev["data"]["ok"], ev["data"]["printerId"]),
                                 ("printer-result", False, printer_id))
                self.assertTrue(isinstance(ev["data"]["error"], str) and ev["data"]["error"])
        with self.subTest("many in flight"):
            burst = res["burst"]
            self.assertTrue(burst["sentinelAnswered"], "the bridge stopped answering")
            self.assertEqual((burst["arrived"], burst["firstDifference"]), (burst["sent"], -1),
                             "every reply and event once, in the order sent; around the first difference: %r"
                             % burst["around"])
        time.sleep(0.5)
        self.assertEqual(host.handed_out()[already:], [], "a request that was not answered still opened a link")
        self.assertNoPageErrors(host)

    def test_outside_links(self):
        host = self.shared_host()
        already = len(host.handed_out())
        rep = host.command("links", "links", timeout=60)["data"]
        allowed = ["tel:+15550100", "tel:", "https://wa.me/15550100", "https://api.whatsapp.com/send?phone=15550100",
                   "https://quelb.example/billing/buy#plan"]
        for r in rep["results"]:
            with self.subTest(url=r["url"]):
                reply = r["reply"]
                self.assertIsNotNone(reply, "no reply")
                if r["url"] in allowed:
                    self.assertEqual(reply, {"id": reply["id"], "ok": True, "result": {"ok": True}})
                    self.assertEqual((r["keys"], r["resultKeys"]), (["id", "ok", "result"], ["ok"]))
                else:
                    self.assertEqual(reply, {"error": LINK_REFUSED, "id": reply["id"], "ok": False})
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and len(host.handed_out()) < already + len(allowed):
            time.sleep(0.1)
        time.sleep(0.5)
        self.assertEqual(sorted(host.handed_out()[already:]), sorted(allowed),
                         "exactly the allowed links reach the desktop handler, unchanged")

    def test_frames_are_not_heard(self):
        host = self.shared_host()
        rep = host.command("frame", "frame", timeout=60)["data"]
        fs = rep["frameState"]
        self.assertTrue(fs.get("loaded"), "the route frame did not load: %r" % fs)
        self.assertEqual(fs["href"], START + "#frame")
        self.assertTrue(fs["hasApi"] and fs.get("posted"), fs)
        self.assertTrue(rep["top"]["sentinelAnswered"])
        self.assertEqual(rep["top"]["received"], [], "the top page got an answer to a frame's message")
        self.assertEqual(rep["topInbox"], [])
        self.assertEqual(rep["frameInbox"], [], "the frame got an answer")
        time.sleep(1.0)
        self.assertNotIn("tel:+15550109", host.handed_out(), "a frame's link request was carried out")

    def test_message_size_limit(self):
        host = self.shared_host()
        rep = host.command("bridge-big", "bridge-big", timeout=150)["data"]
        for r in rep["results"]:
            with self.subTest(r["name"]):
                self.assertIsNone(r["postError"])
                over = r["name"].endswith("over-limit")
                self.assertEqual(r["bytes"], 36000001 if over else 36000000)
                self.assertTrue(r["sentinelAnswered"], "the bridge stopped answering after %d bytes" % r["bytes"])
                expected = [] if over else [{"error": "Unknown native request.", "id": r["id"], "ok": False}]
                self.assertEqual([m["data"] for m in r["received"]], expected)

    def test_failed_printer_request_without_printer_shows_attention(self):
        host = self.shared_host()
        for control in ("printer-no-id", "printer-id-zero"):
            with self.subTest(control):
                lines = len(host.stderr().splitlines())
                host.click(control)
                dialog = host.wait_dialog()
                end = time.monotonic() + 10
                new = []
                while time.monotonic() < end:
                    new = [l for l in host.stderr().splitlines()[lines:] if l.startswith("Billing needs your attention: ")]
                    if new:
                        break
                    time.sleep(0.1)
                self.assertEqual(len(new), 1, "one attention line on stderr" + host.diagnostics())
                self.assertGreater(len(new[0]), len("Billing needs your attention: "))
                with x11.Display(host.display) as d:
                    self.assertEqual(d.transient_for(dialog), host.main_window, "the window owns the dialog")
                self.assertTrue(host.dismiss(dialog), "the dialog did not close")
                host.wait_report("printer-zero-sent", timeout=20)
                state = host.state()
                self.assertTrue(host.alive())
                self.assertEqual([m for m in state["inbox"] if m["data"] and m["data"].get("event")], [],
                                 "no printer-result event for a request without a printer")


class LifecycleSuite(HostTestCase):
    """Start-up, the one-instance rule, the installed-file check and closing."""

    def test_window_title_size_and_place(self):
        host = HostRun(self)
        boot = host.boot()["data"]
        with x11.Display(host.display) as d:
            sw, sh = d.root_size()
            self.assertEqual(d.min_size_hint(host.main_window), MIN_SIZE)
        w, h = min(BASE_SIZE[0], sw), min(BASE_SIZE[1], sh)
        self.assertEqual(window_geometry(host.main_window), ((sw - w) // 2, (sh - h) // 2, w, h))
        self.assertEqual((boot["viewport"]["w"], boot["viewport"]["h"]), (w, h), "the view fills the window")

    def test_window_fits_a_small_work_area(self):
        # Xvfb here offers no way to join screens into monitors side by side,
        # so only the single-monitor clamp is checked on a private server.
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed")
        cases = [
            # (screens, pointer, expected x, y, width, height)
            (["1000x700"], (10, 10), 0, 0, 1000, 700),
            (["1300x700"], (650, 350), 30, 0, 1240, 700),
            (["1000x900"], (500, 450), 0, 25, 1000, 850),
        ]
        for screens, pointer, *expected in cases:
            with self.subTest(screens=screens, pointer=pointer):
                display = self.own_xserver(screens)
                run(["xdotool", "mousemove", str(pointer[0]), str(pointer[1])], env=dict(os.environ, DISPLAY=display))
                host = HostRun(self, display=display)
                host.boot()
                self.assertEqual(window_geometry(host.main_window, display), tuple(expected))
                host.kill()

    def own_xserver(self, screens):
        for number in range(170, 200):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            args = ["Xvfb", ":%d" % number, "-nolisten", "tcp", "-ac"]
            for i, size in enumerate(screens):
                args += ["-screen", str(i), size + "x24"]
            if len(screens) > 1:
                args.append("+xinerama")
            proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda p=proc: (p.terminate(), p.wait(5)))
            display = ":%d" % number
            for _ in range(50):
                if proc.poll() is not None:
                    break
                try:
                    with x11.Display(display):
                        return display
                except RuntimeError:
                    time.sleep(0.1)
        self.fail("could not start a private X server")

    def test_second_instance_is_refused_with_a_notice(self):
        for key in ("Return", "Escape"):
            with self.subTest(key=key):
                first = HostRun(self)
                first.boot()
                second = HostRun(self, profile=first.root).start()
                self.assertTrue(second.wait_stderr_line(ALREADY_OPEN), "no notice" + second.diagnostics())
                dialog = second.wait_dialog(exclude=[first.main_window])
                self.assertTrue(second.alive(), "the notice must wait for the user")
                with x11.Display(second.display) as d:
                    self.assertIsNone(d.transient_for(dialog), "the notice has no owner")
                self.assertTrue(second.dismiss(dialog, key))
                self.assertEqual(second.wait_exit(10), 0)
                self.assertEqual(second.stderr().count(ALREADY_OPEN), 1)
                self.assertTrue(first.alive())
                self.assertEqual(visible_windows(), [first.main_window])
                self.assertEqual(first.state()["sameDocument"], True, "the first instance still answers")
                first.kill()

    def test_lock_is_per_session_and_not_a_mere_file(self):
        first = HostRun(self)
        first.boot()
        self.assertTrue(os.path.exists(os.path.join(first.root, "runtime", LOCK_NAME)))
        # Another session: its own runtime folder (and, like another user, its own data).
        other = HostRun(self)
        other.boot()
        self.assertEqual(sorted(visible_windows()), sorted([first.main_window, other.main_window]))
        first.kill()
        other.kill()
        # A lock file left behind by an ended run does not count as a running instance.
        stale = HostRun(self)
        with open(os.path.join(stale.root, "runtime", LOCK_NAME), "w") as f:
            f.write("12345\n")
        stale.boot()
        self.assertNotIn("Billing is already open", stale.stderr())

    def test_lock_without_runtime_folder_uses_the_glib_fallback(self):
        first = HostRun(self, env_changes={"XDG_RUNTIME_DIR": None})
        first.boot()
        cache = first.env["XDG_CACHE_HOME"]
        self.assertTrue(os.path.exists(os.path.join(cache, LOCK_NAME)),
                        "lock file not in GLib's runtime fallback: %r" % os.listdir(cache))
        second = HostRun(self, profile=first.root, env_changes={"XDG_RUNTIME_DIR": None}).start()
        self.assertTrue(second.wait_stderr_line(ALREADY_OPEN), "no notice" + second.diagnostics())
        self.assertTrue(second.dismiss(second.wait_dialog(exclude=[first.main_window])))
        self.assertEqual(second.wait_exit(10), 0)

    def test_changed_or_missing_program_files_stop_start_up(self):
        def flip(path):
            with open(path, "r+b") as f:
                f.seek(os.path.getsize(path) // 2)
                b = f.read(1)
                f.seek(-1, 1)
                f.write(bytes([b[0] ^ 0x01]))

        def append(path):
            with open(path, "ab") as f:
                f.write(b"\0")

        def truncate(path):
            with open(path, "r+b") as f:
                f.truncate(os.path.getsize(path) - 1)

        extension = "libbilling-web-extension.so"
        cases = [
            # (what, file, change or None for intact, expected exit code)
            ("intact copy starts", "app.bundle", None, None),
            ("bundle byte flipped", "app.bundle", flip, 1),
            ("bundle lengthened", "app.bundle", append, 1),
            ("bundle shortened", "app.bundle", truncate, 1),
            ("bundle missing", "app.bundle", os.remove, 1),
            ("extension byte flipped", extension, flip, 1),
            ("extension missing", extension, os.remove, 1),
        ]
        for what, name, change, code in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(prefix="e2e-program-")
                self.addCleanup(shutil.rmtree, folder, True)
                folder = os.path.join(folder, "program")
                shutil.copytree(PROGRAM_FOLDER, folder, symlinks=False)
                if change:
                    change(os.path.join(folder, name))
                host = HostRun(self, folder=folder)
                if change is None:
                    host.boot()
                    host.kill()
                    continue
                host.start()
                self.assertTrue(host.wait_stderr_line(FILES_CHANGED), "no attention message" + host.diagnostics())
                dialog = host.wait_dialog()
                self.assertEqual(visible_windows(), [dialog], "only the dialog shows; no main window")
                with x11.Display(host.display) as d:
                    self.assertIsNone(d.transient_for(dialog))
                self.assertTrue(host.alive(), "the program must wait for the user")
                self.assertTrue(host.dismiss(dialog))
                self.assertEqual(host.wait_exit(10), code)
                self.assertEqual(host.reports(), [], "the page must never have loaded")

    def test_close_runs_the_page_flush(self):
        for how in ("SIGTERM", "SIGINT", "close-button"):
            with self.subTest(how):
                host = HostRun(self)
                boot = host.boot()
                self.assertEqual(boot["data"]["storage"], {})
                written = host.command("storage-write", "storage-written")["data"]["value"]
                t0 = time.monotonic()
                host.close_with(how)
                code = host.wait_exit(10)
                elapsed = time.monotonic() - t0
                self.assertEqual(code, 0, host.diagnostics())
                self.assertLess(elapsed, 1.4, "a flush that returns must not wait for the timer")
                again = host.boot()["data"]
                self.assertEqual(again["storage"], {"e2e.flushCount": "1", "e2e.flushedBy": boot["instance"],
                                                    "e2e.written": written})
                host.close_with("SIGTERM")
                self.assertEqual(host.wait_exit(10), 0)

    def test_page_comes_back_after_its_process_dies(self):
        host = HostRun(self)
        first = host.boot()
        pages = [pid for pid, (_, argv) in process_tree(host.proc.pid).items()
                 if argv and argv[0].endswith("WebKitWebProcess")]
        self.assertTrue(pages, "no page process found" + host.diagnostics())
        for pid in pages:
            os.kill(pid, signal.SIGKILL)
        again = host.wait_report("boot", timeout=30)
        self.assertNotEqual(again["instance"], first["instance"], "the page was loaded afresh")
        self.assertTrue(host.alive())
        self.assertTrue(again["data"]["api"]["hasApi"], "the bridge is back with the page")
        host.close_with("SIGTERM")
        self.assertEqual(host.wait_exit(10), 0)

    def test_close_while_an_attention_dialog_is_open(self):
        # The dialog belongs to the window; ending the session while it is up
        # takes both away, and the program must still end cleanly.
        host = HostRun(self)
        host.boot()
        host.click("printer-no-id")
        host.wait_dialog()
        host.close_with("SIGTERM")
        self.assertEqual(host.wait_exit(10), 0, host.diagnostics())

    def test_repeated_close_requests_flush_once(self):
        host = HostRun(self)
        host.boot()
        host.close_with("close-button")
        time.sleep(0.02)
        host.close_with("SIGTERM")
        host.close_with("SIGTERM")
        self.assertEqual(host.wait_exit(10), 0)
        self.assertEqual(host.boot()["data"]["storage"].get("e2e.flushCount"), "1")

    def test_flush_that_does_not_return_is_cut_off(self):
        cases = [
            # (page's flush, fastest, slowest close in seconds)
            ("hang", 1.4, 5.0),
            ("busy", 1.4, 5.0),
            ("throw", 0.0, 1.4),
        ]
        for mode, fastest, slowest in cases:
            with self.subTest(mode):
                host = HostRun(self)
                host.boot()
                host.command("close-" + mode, "close-armed")
                t0 = time.monotonic()
                host.close_with("SIGTERM")
                code = host.wait_exit(8)
                elapsed = time.monotonic() - t0
                self.assertEqual(code, 0, "exit code%s" % host.diagnostics())
                self.assertTrue(fastest <= elapsed <= slowest, "closed after %.2f s" % elapsed)
                if mode == "throw":
                    self.assertEqual(host.boot()["data"]["storage"].get("e2e.flushCount"), "1")

    def test_hostile_parent_environment_has_no_effect(self):
        # Each of these, if it reached the engine or the toolkit, would open the
        # browser up, change how it runs or swap out our own web-process code.
        inspector_port, legacy_inspector_port = free_loopback_ports(2)
        empty_bundles = tempfile.mkdtemp(prefix="e2e-no-bundle-")
        empty_modules = tempfile.mkdtemp(prefix="e2e-no-gio-")
        self.addCleanup(shutil.rmtree, empty_bundles, True)
        self.addCleanup(shutil.rmtree, empty_modules, True)
        hostile = {
            "WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % inspector_port,
            "WEBKIT_INSPECTOR_SERVER": "127.0.0.1:%d" % legacy_inspector_port,
            "WEBKIT_INJECTED_BUNDLE_PATH": empty_bundles,
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            "JSC_useJIT": "false",
            "GTK_DEBUG": "interactive",
            "GTK_MODULES": "e2e-hostile-module",
            "GIO_EXTRA_MODULES": empty_modules,
        }
        host = HostRun(self, env_changes=hostile)
        before = top_level_windows(host.display)
        boot = host.boot()["data"]
        self.assertTrue(boot["api"]["hasApi"] and boot["api"]["frozen"], "our web-process extension is missing")
        self.assertEqual(host.state()["sameDocument"], True, "the bridge answers after start-up")

        # An inspector server or window may come up a little after the page.
        # Only windows of the program and its children count: the X server and
        # other clients of the display may map windows of their own.
        listening, windows = set(), set()
        for _ in range(5):
            listening |= {p for p in (inspector_port, legacy_inspector_port) if not loopback_port_refuses(p)}
            ours = {host.proc.pid} | set(process_tree(host.proc.pid))
            windows |= {w for w in top_level_windows(host.display)
                        if w not in before and window_pid(host.display, w) in ours}
            time.sleep(0.5)
        self.assertEqual(listening, set(), "a connection to an inspector port was not refused" + host.diagnostics())
        self.assertEqual(windows, {host.main_window}, "a window other than the main one opened")

        tree = process_tree(host.proc.pid)
        web = [pid for pid, (_, argv) in tree.items() if argv and argv[0].endswith("/WebKitWebProcess")]
        with self.subTest("web process is sandboxed"):
            self.assertTrue(web, "no web process under the host: %r" % tree)
            for pid in web:
                chain, up = [], tree[pid][0]
                while up != host.proc.pid:
                    chain.append(tree[up][1][0] if tree[up][1] else "")
                    up = tree[up][0]
                self.assertTrue(any(os.path.basename(a) == "bwrap" for a in chain),
                                "web process %d runs outside bubblewrap (ancestors %r)" % (pid, chain))
        with self.subTest("no hostile variable reaches a child process"):
            leaked = {}
            for pid, (_, argv) in tree.items():
                names = environment_names(pid)
                if names and names & set(hostile):
                    leaked[" ".join(argv)[:120]] = sorted(names & set(hostile))
            self.assertEqual(leaked, {})
        self.assertNotIn("e2e-hostile-module", host.stderr(), "the toolkit tried to load a module")

        host.close_with("close-button")
        self.assertEqual(host.wait_exit(10), 0, host.diagnostics())


def enter_private_network():
    """Re-runs this script inside a new network namespace that has only
    loopback, when the system allows it; otherwise carries on as is."""
    if os.environ.get("E2E_NETNS") or not shutil.which("unshare"):
        return
    probe = subprocess.run(["unshare", "--net", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        os.environ["E2E_NETNS"] = "unavailable"
        print("note: cannot create a network namespace; running on the host network", file=sys.stderr)
        return
    env = dict(os.environ, E2E_NETNS="inside")
    script = 'ip link set lo up 2>/dev/null || true; exec "$@"'
    os.execvpe("unshare", ["unshare", "--net", "--", "sh", "-c", script, "sh", sys.executable] + sys.argv, env)


def main():
    global PROGRAM_FOLDER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program-folder", required=True)
    parser.add_argument("--no-netns", action="store_true")
    args, rest = parser.parse_known_args()
    PROGRAM_FOLDER = os.path.abspath(args.program_folder)
    if not os.environ.get("DISPLAY"):
        sys.exit("DISPLAY is not set: run under xvfb-run")
    if not args.no_netns:
        enter_private_network()
    for needed in ("billing", "app.bundle", "libbilling-web-extension.so"):
        if not os.path.exists(os.path.join(PROGRAM_FOLDER, needed)):
            sys.exit("%s has no %s" % (PROGRAM_FOLDER, needed))
    load_suite_modules()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def load_suite_modules():
    """Suites may live in suite_*.py beside this file; they import the harness
    as `e2e_host`, which must be this very module (it holds PROGRAM_FOLDER)."""
    import importlib
    sys.modules["e2e_host"] = sys.modules[__name__]
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    for name in sorted(os.listdir(here)):
        if name.startswith("suite_") and name.endswith(".py"):
            module = importlib.import_module(name[:-3])
            for attr, value in vars(module).items():
                if isinstance(value, type) and issubclass(value, unittest.TestCase):
                    globals().setdefault(attr, value)


if __name__ == "__main__":
    main()
