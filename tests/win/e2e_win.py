#!/usr/bin/env python3
"""End-to-end tests of billing.exe under Wine with the project's stand-in
browser loader: real Win32 windows, dialogs and message loop; the page's
side is a script the stand-in runs, and everything the host asks of the
browser is in the stand-in's log.

    xvfb-run -a python3 e2e_win.py --program-folder DIR --probe win_probe.exe --work WORK Suite

DIR holds billing.exe, app.bundle (packed from ../e2e/fixture-app) and the
stand-in WebView2Loader.dll, with the digests of both built in. Each run gets
its own copy of the folder under WORK, so a suite may tamper with its copy.
WINEPREFIX must be a prefix under the build folder whose user folders are not
links into the real home (scripts/test prepares it so).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "e2e", "fixture-app")

TITLE = "Tavrin Billing Premium"
WINDOW_CLASS = "QUELBBillingNative"
START = "https://app.tavrin-billing.example/assets/index.html"
PREFIX = "https://app.tavrin-billing.example/assets/"
FLUSH = "try { if(typeof flushLocal==='function') flushLocal(); } catch(e) {}"
ATTENTION = "Billing needs your attention"
FILES_CHANGED = "App files are missing or changed. Reinstall the official update; retain your data folders."
E_NOINTERFACE = -2147467262
E_FAIL = -2147467259

PROGRAM_FOLDER = PROBE = WORK = None
RUNNING = []  # every start, so that a failed test leaves nothing behind for the next


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(extra=None):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.update(extra or {})
    return env


def wine_run(*args, extra=None, timeout=60):
    """Runs a Wine program to its end and returns what it printed. Its output
    goes to a file, never a pipe: the first program that needs the desktop
    starts Wine's desktop process, which keeps that program's error output
    open for as long as the desktop lives, so waiting for the end of a pipe
    would wait for the desktop (seen as a probe "hanging" for a minute while
    a test started at the same moment stalled)."""
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as out:
        subprocess.run(["wine", *args], stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       timeout=timeout, env=wine_env(extra))
        out.seek(0)
        return out.read()


def probe(*args, timeout=60, desktop=None):
    """win_probe's answer lines; `desktop` names a desktop other than the default to look at."""
    out = wine_run(PROBE, *args, extra={"WIN_PROBE_DESKTOP": desktop} if desktop else None, timeout=timeout)
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def headers(content_type):
    return ("Content-Type: " + content_type + "\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer")


class Run:
    """One start of billing.exe in a fresh copy of the program folder."""

    def __init__(self, script=(), config=None, env=None, folder=None, desktop=None):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=WORK)
        self.folder = folder or os.path.join(self.dir, "program")
        if folder is None:
            shutil.copytree(PROGRAM_FOLDER, self.folder, ignore=lambda d, names: [
                n for n in names if n not in ("billing.exe", "app.bundle", "WebView2Loader.dll")])
        self.log_path = os.path.join(self.dir, "fake.log")
        script_path = os.path.join(self.dir, "script.jsonl")
        with open(script_path, "w") as f:
            f.write("".join(json.dumps(step) + "\n" for step in script))
        extra = {"FAKE_WV2_LOG": winpath(self.log_path), "FAKE_WV2_SCRIPT": winpath(script_path),
                 "FAKE_WV2_CONFIG": json.dumps(config or {})}
        extra.update(env or {})
        # A desktop "name,WIDTHxHEIGHT" is a virtual screen of that size of its own.
        launcher = ["explorer", "/desktop=" + desktop] if desktop else []
        self.process = subprocess.Popen(["wine", *launcher, os.path.join(self.folder, "billing.exe")],
                                        env=wine_env(extra),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        RUNNING.append(self)

    def wait(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            probe("close", WINDOW_CLASS)
            self.process.kill()
            raise

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def entries(self, kind):
        return [e for e in self.log() if e["do"] == kind]

    def wait_for(self, kind, timeout=60, count=1):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.entries(kind)
            if len(found) >= count:
                return found
            if self.process.poll() is not None:
                break
            time.sleep(0.2)
        raise AssertionError(f"no '{kind}' in the log; log: {self.log()[-10:]}")


def wait_window(match, what, timeout=90, process=None):
    """The first window that `match` accepts; the first start on a fresh X
    server can take long on a loaded machine. When `process` is given, it
    must not end while the window is awaited."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            windows = probe("list", timeout=15)
        except subprocess.TimeoutExpired:
            # A probe slowed down by a loaded machine is simply asked again.
            continue
        found = [w for w in windows if match(w)]
        if found:
            return found[0]
        if process is not None and process.poll() is not None:
            raise AssertionError("the program ended while %s was awaited" % what)
        time.sleep(0.3)
    raise AssertionError("no %s appeared" % what)


def wait_dialog(instruction, timeout=90):
    """The program's dialog whose main instruction is `instruction`."""
    return wait_window(lambda w: w["class"] == "#32770" and w["title"] == TITLE and instruction in w["texts"],
                       "dialog saying '%s'" % instruction, timeout)


def dismiss_dialog(instruction):
    dialog = wait_dialog(instruction)
    probe("press", TITLE)
    return dialog


class WineTest(unittest.TestCase):
    def tearDown(self):
        leftovers = [run for run in RUNNING if run.process.poll() is None]
        RUNNING.clear()
        if leftovers:
            probe("press", TITLE)
            probe("close", WINDOW_CLASS)
            for run in leftovers:
                try:
                    run.process.wait(10)
                except subprocess.TimeoutExpired:
                    run.process.kill()

    def assertDialog(self, dialog, instruction, content):
        self.assertIn(instruction, dialog["texts"])
        self.assertIn(content, dialog["texts"])


class StartupSuite(WineTest):
    def test_normal_start_configures_the_view_and_closes_cleanly(self):
        run = Run(script=[{"do": "close"}], env={
            "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=9222",
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "C:\\evil", "WEBVIEW2_USER_DATA_FOLDER": "C:\\evil"})
        self.assertEqual(run.wait(), 0)
        log = run.log()
        env = [e for e in log if e["do"] == "environment"][0]
        self.assertIsNone(env["browserFolder"])
        self.assertTrue(env["userDataFolder"].endswith("\\Tavrin Billing Offline\\NativeProfile"), env)
        self.assertEqual((env["options"], env["webview2Variables"]), ("null", 0))
        for qi in (e for e in log if e["do"] == "handlerQI"):
            self.assertEqual((qi["own"], qi["unknown"], qi["foreign"], qi["foreignOut"]),
                             (0, 0, E_NOINTERFACE, "null"), qi)
        self.assertEqual([(e["name"], e["value"]) for e in log if e["do"] == "setting"], [
            ("IsScriptEnabled", True), ("IsWebMessageEnabled", True), ("AreHostObjectsAllowed", False),
            ("AreDevToolsEnabled", False), ("AreDefaultContextMenusEnabled", False), ("IsStatusBarEnabled", False),
            ("AreDefaultScriptDialogsEnabled", True), ("AreBrowserAcceleratorKeysEnabled", False)])
        self.assertEqual([(e["uri"], e["context"]) for e in log if e["do"] == "filter"], [("*", 0)])
        self.assertEqual([e["event"] for e in log if e["do"] == "register"],
                         ["WebResourceRequested", "NavigationStarting", "NewWindowRequested", "WebMessageReceived"])
        self.assertEqual([e["value"] for e in log if e["do"] in ("zoom", "detectMonitorScale", "boundsMode")],
                         [1.0, True, 0])
        self.assertEqual([e["parentClass"] for e in log if e["do"] == "createController"], [WINDOW_CLASS])
        self.assertEqual([e["uri"] for e in log if e["do"] == "navigate"], [START])
        self.assertEqual([e["cancel"] for e in log if e["do"] == "navigationStarting"], [False])
        self.assertEqual(len([e for e in log if e["do"] == "controllerClose"]), 1)
        self.assertEqual([e for e in log if e["do"] == "notImplemented"], [])
        unload = [e for e in log if e["do"] == "unload"]
        self.assertEqual(len(unload), 1, "the loader is unloaded once, after everything")
        self.assertTrue(all(count == 0 for count in unload[0]["live"].values()), unload[0])
        bounds = [e for e in log if e["do"] == "bounds"]
        self.assertTrue(bounds and bounds[0]["right"] > 0 and bounds[0]["bottom"] > 0, bounds)

    def test_without_optional_interfaces_the_view_still_comes_up(self):
        run = Run(script=[{"do": "close"}], config={"noController3": True, "noSettings3": True,
                                                      "noWebView16": True, "noEnvironment6": True})
        self.assertEqual(run.wait(), 0)
        log = run.log()
        self.assertEqual([e for e in log if e["do"] in ("detectMonitorScale", "boundsMode")], [])
        self.assertNotIn("AreBrowserAcceleratorKeysEnabled", [e["name"] for e in log if e["do"] == "setting"])
        self.assertEqual([e["uri"] for e in log if e["do"] == "navigate"], [START])

    def test_second_instance_shows_the_notice_and_leaves_the_first_alone(self):
        first = Run(script=[{"do": "sleep", "ms": 60000}])
        first.wait_for("scriptStart")
        second = Run()
        dialog = dismiss_dialog("Billing is already open")
        self.assertDialog(dialog, "Billing is already open", "Switch to the existing Billing window on your taskbar.")
        self.assertEqual(dialog["owner"], "")
        self.assertEqual(second.wait(), 0)
        self.assertEqual(second.log(), [], "the second instance never loads the browser")
        self.assertIsNone(first.process.poll())
        probe("close", WINDOW_CLASS)
        self.assertEqual(first.wait(), 0)

    def test_start_up_failures_end_in_the_attention_dialog_and_exit_1(self):
        def tamper(name):
            def apply(folder):
                path = os.path.join(folder, name)
                with open(path, "r+b") as f:
                    f.seek(100)
                    byte = f.read(1)
                    f.seek(100)
                    f.write(bytes([byte[0] ^ 1]))
            return apply

        def remove(name):
            return lambda folder: os.remove(os.path.join(folder, name))

        cases = [
            ("tampered bundle", tamper("app.bundle"), {}, FILES_CHANGED, False),
            ("changed loader", tamper("WebView2Loader.dll"), {}, FILES_CHANGED, False),
            ("missing loader", remove("WebView2Loader.dll"), {}, FILES_CHANGED, False),
            ("environment refused", None, {"failEnvironmentCall": True},
             "Install Microsoft WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ "
             "and reopen Billing.", True),
        ]
        for name, change, config, message, window_exists in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="program-", dir=WORK)
                for f in ("billing.exe", "app.bundle", "WebView2Loader.dll"):
                    shutil.copy(os.path.join(PROGRAM_FOLDER, f), folder)
                if change:
                    change(folder)
                run = Run(config=config, folder=folder)
                dialog = dismiss_dialog(ATTENTION)
                self.assertDialog(dialog, ATTENTION, message)
                self.assertEqual(dialog["owner"], WINDOW_CLASS if window_exists else "")
                self.assertEqual(run.wait(), 1)

    def test_browser_failures_show_their_dialog_and_leave_an_empty_window(self):
        cases = [
            ("environment", {"failEnvironment": True}, "Install Microsoft WebView2 Runtime",
             "Billing needs Microsoft Edge WebView2 Runtime to display its screens. Install it from Microsoft, "
             "then reopen Billing. Your billing records stay on this computer."),
            ("controller", {"failController": True}, ATTENTION,
             "Billing could not open its interface. Update WebView2 Runtime and retry."),
        ]
        for name, config, instruction, content in cases:
            with self.subTest(name):
                run = Run(config=config)
                dialog = dismiss_dialog(instruction)
                self.assertDialog(dialog, instruction, content)
                self.assertEqual(dialog["owner"], WINDOW_CLASS)
                time.sleep(0.5)
                self.assertIsNone(run.process.poll(), "the window stays until the user closes it")
                probe("close", WINDOW_CLASS)
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.entries("executeScript"), [])


class AssetSuite(WineTest):
    def test_answers_carry_exact_status_headers_and_bodies(self):
        def fixture(name):
            with open(os.path.join(FIXTURE, name), encoding="utf-8") as f:
                return f.read()

        page, script, style = "text/html; charset=utf-8", "application/javascript; charset=utf-8", "text/css; charset=utf-8"
        cases = [
            (START, "GET", 200, "OK", page, fixture("index.html")),
            (START + "#/till", "GET", 200, "OK", page, fixture("index.html")),
            (PREFIX + "printers.js", "GET", 200, "OK", script, fixture("printers.js")),
            (PREFIX + "industry.css", "GET", 200, "OK", style, fixture("industry.css")),
            (PREFIX + "upper.JS", "GET", 200, "OK", page, fixture("upper.JS")),
            (START + "?x=1", "GET", 403, "Blocked", "text/plain", ""),
            (PREFIX.replace("assets", "ASSETS") + "index.html", "GET", 403, "Blocked", "text/plain", ""),
            (PREFIX, "GET", 403, "Blocked", "text/plain", ""),
            (START, "POST", 403, "Blocked", "text/plain", ""),
            (START, "HEAD", 403, "Blocked", "text/plain", ""),
            ("https://fonts.example.com/a.woff2", "GET", 403, "Blocked", "text/plain", ""),
            ("http://127.0.0.1:47123/x", "GET", 403, "Blocked", "text/plain", ""),
        ]
        run = Run(script=[{"do": "request", "uri": u, "method": m} for u, m, *_ in cases] + [{"do": "close"}])
        self.assertEqual(run.wait(), 0)
        answers = run.entries("response")
        self.assertEqual(len(answers), len(cases))
        for (uri, method, status, reason, content_type, body), got in zip(cases, answers):
            with self.subTest(uri=uri, method=method):
                self.assertEqual((got["uri"], got["status"], got["reason"], got["headers"], got["result"]),
                                 (uri, status, reason, headers(content_type), 0))
                self.assertEqual(got["body"], body)


class GuardSuite(WineTest):
    def setUp(self):
        # Recording handlers under HKLM classes (Wine does not read the user's
        # own), one record file per scheme: two handlers started at once would
        # otherwise race for the same file.
        self.links = tempfile.mkdtemp(prefix="links-", dir=WORK)
        lines = ["REGEDIT4", ""]
        for scheme in ("tel", "https", "http", "mailto"):
            record = winpath(os.path.join(self.links, scheme + ".log")).replace("\\", "\\\\")
            key = "HKEY_LOCAL_MACHINE\\Software\\Classes\\" + scheme
            lines += [f"[{key}]", f'@="URL:{scheme}"', '"URL Protocol"=""', "",
                      f"[{key}\\shell\\open\\command]", f'@="cmd /c echo %1>>{record}"', ""]
        reg = os.path.join(self.links, "handlers.reg")
        with open(reg, "w") as f:
            f.write("\r\n".join(lines))
        wine_run("regedit", "/S", winpath(reg))
        os.remove(reg)

    def opened(self, expected_count, timeout=20):
        deadline = time.time() + timeout
        lines = []
        while time.time() < deadline:
            lines = []
            for name in sorted(os.listdir(self.links)):
                with open(os.path.join(self.links, name), encoding="utf-8", errors="replace") as f:
                    lines += [line.strip() for line in f if line.strip()]
            if len(lines) >= expected_count:
                break
            time.sleep(0.2)
        time.sleep(1)  # nothing more may arrive
        return sorted(lines)

    def test_navigations_and_new_windows_stay_on_the_start_page(self):
        navigations = [
            (START + "#/till", False), (START + "?x=1", True), (PREFIX + "printers.js", True),
            ("https://app.tavrin-billing.example/", True), (START.upper(), True),
            ("tel:+15550100", True), ("https://example.com/", True),
        ]
        windows = ["https://wa.me/15550101", START, "https://example.com/other"]
        script = [{"do": "navigate", "uri": u} for u, _ in navigations]
        script += [{"do": "newWindow", "uri": u} for u in windows]
        script += [{"do": "sleep", "ms": 1500}, {"do": "close"}]
        run = Run(script=script)
        self.assertEqual(run.wait(), 0)
        got = [(e["uri"], e["cancel"]) for e in run.entries("navigationStarting") if e["userInitiated"]]
        self.assertEqual(got, navigations)
        new_windows = run.entries("newWindow")
        self.assertEqual([(e["uri"], e["handled"], e["handledFirst"]) for e in new_windows],
                         [(u, True, True) for u in windows])
        self.assertEqual(self.opened(2), ["https://wa.me/15550101", "tel:+15550100"])


class BridgeSuite(WineTest):
    def test_only_the_start_page_is_answered(self):
        script = [
            {"do": "message", "source": START + "#/till", "json": '{"op":"nothing","id":7}'},
            {"do": "message", "source": START + "?x=1", "json": '{"op":"nothing","id":8}'},
            {"do": "message", "source": "https://evil.example/", "json": '{"op":"nothing","id":9}'},
            {"do": "message", "source": START, "json": '{"op":"nothing","id":-7}'},
            {"do": "message", "source": START, "json": '"just a string"'},
            {"do": "message", "source": START, "json": '{"id":3}'},
            {"do": "message", "source": START, "json": '{"op":"openExternal","id":10,"url":"https://example.com/"}'},
            {"do": "awaitPosts", "count": 3, "timeoutMs": 15000},
            {"do": "close"},
        ]
        run = Run(script=script)
        self.assertEqual(run.wait(), 0)
        posts = [json.loads(e["json"]) for e in run.entries("post")]
        self.assertEqual(len(posts), 3, posts)
        self.assertEqual(posts[0], {"error": "Unknown native request.", "id": 7, "ok": False})
        self.assertEqual((posts[1]["id"], posts[1]["ok"]), (3, False))
        self.assertEqual(posts[2], {"error": "This link cannot be opened by Billing.", "id": 10, "ok": False})
        self.assertTrue(all(e["result"] == 0 for e in run.entries("message")))


class CloseSuite(WineTest):
    def close_times(self, run):
        log = run.log()
        scripts = [e for e in log if e["do"] == "executeScript"]
        closes = [e for e in log if e["do"] == "controllerClose"]
        self.assertEqual([e["script"] for e in scripts], [FLUSH], "the flush script runs exactly once")
        self.assertEqual(len(closes), 1)
        return closes[0]["ms"] - scripts[0]["ms"]

    def test_the_flush_decides_when_the_window_goes_within_the_limit(self):
        cases = [
            ("completes", {"executeScript": "complete", "executeScriptDelayMs": 300}, 250, 1400),
            ("never completes", {"executeScript": "never"}, 1450, 3000),
            ("fails", {"executeScript": "fail"}, 1450, 3000),
        ]
        for name, config, low, high in cases:
            with self.subTest(name):
                run = Run(script=[{"do": "close"}], config=config)
                self.assertEqual(run.wait(), 0)
                elapsed = self.close_times(run)
                self.assertGreaterEqual(elapsed, low)
                self.assertLess(elapsed, high)

    def test_a_second_close_while_closing_is_ignored(self):
        run = Run(script=[{"do": "close"}, {"do": "close"}, {"do": "close"}], config={"executeScript": "never"})
        self.assertEqual(run.wait(), 0)
        self.assertGreaterEqual(self.close_times(run), 1450)


def main():
    global PROGRAM_FOLDER, PROBE, WORK
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-folder", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("suites", nargs="*")
    args = parser.parse_args()
    PROGRAM_FOLDER, PROBE = os.path.abspath(args.program_folder), os.path.abspath(args.probe)
    prefix = os.environ.get("WINEPREFIX", "")
    if not prefix or os.path.expanduser("~") in (prefix, os.path.dirname(prefix)):
        sys.exit("WINEPREFIX must name the build folder's own prefix")
    users = os.path.join(prefix, "drive_c", "users")
    for user in os.listdir(users) if os.path.isdir(users) else []:
        for name in ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"):
            path = os.path.join(users, user, name)
            if os.path.islink(path) and not os.path.realpath(path).startswith(os.path.dirname(prefix)):
                sys.exit(f"{path} leads out of the build folder; scripts/test prepares the prefix")
    # Without a window manager on the X server, Wine waits up to 2 s for one
    # to acknowledge every hidden window; unmanaged windows are gone at once,
    # so the close timings below measure the program, not that wait.
    wine_run("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f")
    os.makedirs(args.work, exist_ok=True)
    WORK = tempfile.mkdtemp(prefix="e2e-", dir=os.path.abspath(args.work))
    load_suite_modules()
    loader = unittest.TestLoader()
    names = args.suites or [n for n in globals() if n.endswith("Suite")]
    suite = loader.loadTestsFromNames(names, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful():
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


def load_suite_modules():
    """Suites may live in suite_*.py beside this file; they import the harness
    as `e2e_win`, which must be this very module (it holds PROGRAM_FOLDER)."""
    import importlib
    sys.modules["e2e_win"] = sys.modules[__name__]
    if HERE not in sys.path:
        sys.path.insert(0, HERE)
    for name in sorted(os.listdir(HERE)):
        if name.startswith("suite_") and name.endswith(".py"):
            module = importlib.import_module(name[:-3])
            for attr, value in vars(module).items():
                if isinstance(value, type) and issubclass(value, unittest.TestCase):
                    globals().setdefault(attr, value)


if __name__ == "__main__":
    main()
