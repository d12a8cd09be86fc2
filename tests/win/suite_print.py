"""Document printing in billing.exe under Wine: bills and reports go through
the hidden WebView2 print view of the stand-in browser, whose log holds every
call the host made on it and every print setting as the exact number put."""
import json
import os
import sys

from e2e_win import (ATTENTION, E_FAIL, START, WINDOW_CLASS, Run, WineTest, dismiss_dialog, headers, probe)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from private_cupsd import PrivateCupsd  # noqa: E402

BILL = "<!doctype html><html><head><link rel=stylesheet href=https://fonts.example.com/bill.css></head>" \
       "<body><h1>Bill 42</h1><p>Total \u20b9 120.00</p></body></html>"
BLOCKED_REQUEST = "https://fonts.example.com/bill.css"
PRINTER = "Office-Laser"
PRINTER_UNICODE = "Kassen-Dr\u00fccker"  # reaches the runtime as UTF-16
INCH = 25.4
A4_HEIGHT = 11.692913385826772
GREYSCALE, COLOUR = 2, 1
PORTRAIT, LANDSCAPE = 0, 1
PUT_ORDER = ["orientation", "backgrounds", "headerAndFooter", "marginTop", "marginBottom", "marginLeft",
             "marginRight", "pageWidth", "pageHeight", "printerName", "copies", "colorMode"]
NOT_STARTED = "Print preview could not start."
NOT_OPENED = "Print preview could not open. Update Microsoft WebView2 Runtime and retry."
NOT_PREPARED = "Print preview could not be prepared."
NOT_LOADED = "Print preview did not load. Your saved bill is retained."
NO_VIEW16 = "Update Microsoft WebView2 Runtime to use printing."
NO_DIALOG = "The Windows print dialog could not open. Check printer settings."
NO_ENVIRONMENT6 = "Update WebView2 to print to a selected printer."
NO_SETTINGS = "Print settings could not be created."
NO_SETTINGS2 = "Update WebView2 or enable the Windows system print dialog."
NOT_SUBMITTED = "Windows could not submit the print job. Check the printer before retrying."
UNAVAILABLE = "Printer is unavailable. Check its power, connection and driver."
STOPPED = "Printing stopped. Check the printer before retrying."
BUSY = "A print document is already being prepared. Finish it before printing again."


def printer_message(printer_id, action="print", config=None, html=BILL, job=None):
    request = {"op": "printer", "action": action, "printerId": printer_id}
    if action == "print":
        request.update(job=job, config=dict(config or {}, transport="system"), html=html)
    return {"do": "message", "source": START, "json": json.dumps(request)}


def one_at_a_time(messages):
    """Each message, then a wait for its one answer: documents print one after another."""
    steps = []
    for n, message in enumerate(messages, 1):
        steps += [message, {"do": "awaitPosts", "count": n, "timeoutMs": 15000}]
    return steps


def queued(printer_id):
    return {"event": "printer-result", "ok": True, "printerId": printer_id, "result": {"status": "queued"}}


def dialog_open(printer_id):
    return {"event": "printer-result", "ok": True, "printerId": printer_id, "result": {"status": "dialog-open"}}


def failed(printer_id, error):
    return {"event": "printer-result", "ok": False, "printerId": printer_id, "error": error}


def page_settings(margin_mm=5, width_mm=210, orientation=PORTRAIT, printer="", copies=1, colour=GREYSCALE):
    """What the host must put, as the exact numbers it must compute."""
    settings = {"orientation": orientation, "backgrounds": True, "headerAndFooter": False,
                "pageWidth": width_mm / INCH, "pageHeight": A4_HEIGHT}
    for side in ("Top", "Bottom", "Left", "Right"):
        settings["margin" + side] = margin_mm / INCH
    if printer is not None:
        settings.update(printerName=printer, copies=copies, colorMode=colour)
    return settings


class PrintSuite(WineTest):
    @classmethod
    def setUpClass(cls):
        # A printer Windows lists, so that a print may name its target: Wine
        # brings the queues of the CUPS server it is pointed at into the prefix.
        cls.cups = PrivateCupsd()
        cls.cups.add_queue(PRINTER)
        cls.cups.add_queue(PRINTER_UNICODE)
        cls.env = {"CUPS_SERVER": cls.cups.socket_path, "LPDEST": "", "PRINTER": ""}

    @classmethod
    def tearDownClass(cls):
        cls.cups.stop()

    def jobs(self, count):
        return ["print-view-job-%04d" % n for n in range(count)]

    def check_print_views_released(self, run, count):
        """Every print view closed once, the runtime's handlers the only
        references left to let go, and nothing alive at unload."""
        log = run.log()
        closes = [e for e in log if e["do"] == "printViewClose"]
        self.assertEqual(sorted((e["printView"], e["again"]) for e in closes), [(n, False) for n in range(count)])
        for dropped in (e for e in log if e["do"] == "printHandlersDropped"):
            self.assertTrue(all(n == 1 for n in dropped["counts"]), dropped)
        unload = [e for e in log if e["do"] == "unload"]
        self.assertEqual(len(unload), 1)
        self.assertTrue(all(n == 0 for n in unload[0]["live"].values()), unload[0])
        self.assertEqual([e for e in log if e["do"] == "notImplemented"], [])

    def test_silent_prints_put_every_setting_as_exact_numbers(self):
        big = "<p>\u20b9</p>" + "x" * (2_000_000 - len("<p>\u20b9</p>".encode()))
        cases = [
            ("defaults", {}, page_settings()),
            ("everything asked", {"margin": 20, "paper": "80", "orientation": "landscape", "colour": "color",
                                  "copies": 3, "target": PRINTER},
             page_settings(margin_mm=15, width_mm=80, orientation=LANDSCAPE, printer=PRINTER, copies=3,
                           colour=COLOUR)),
            ("no margin, narrow roll", {"margin": -3, "paper": "58", "colour": "colour", "orientation": "portrait"},
             page_settings(margin_mm=0, width_mm=58)),
            ("other paper", {"margin": 15, "paper": "letter", "copies": 9},
             page_settings(margin_mm=15, copies=9)),
            ("printer name beyond ASCII", {"target": PRINTER_UNICODE, "margin": 0},
             page_settings(margin_mm=0, printer=PRINTER_UNICODE)),
        ]
        jobs = self.jobs(len(cases) + 1)
        messages = [printer_message(7, config=dict(config, showDialog=False), job=job)
                    for (_, config, _), job in zip(cases, jobs)]
        messages.append(printer_message(8, config={"showDialog": False}, html=big, job=jobs[-1]))
        run = Run(script=one_at_a_time(messages) + [{"do": "close"}], env=self.env)
        self.assertEqual(run.wait(), 0)
        posts = [json.loads(e["json"]) for e in run.entries("post")]
        self.assertEqual(posts, [queued(7)] * len(cases) + [queued(8)])
        prints = run.entries("print")
        self.assertEqual(len(prints), len(cases) + 1)
        for (name, _, expected), got in zip(cases, prints):
            with self.subTest(name):
                self.assertEqual(got["settings"], expected)
                self.assertEqual(got["order"], PUT_ORDER)
        documents = run.entries("navigateToString")
        self.assertEqual([d["html"] for d in documents[:-1]], [BILL] * len(cases))
        self.assertEqual((documents[-1]["length"], documents[-1]["head"], documents[-1]["tail"]),
                         (2_000_000, big.encode()[:64].decode(), "x" * 64))
        # Hidden, locked down and refusing everything, every time.
        for view in range(len(messages)):
            entries = [e for e in run.log() if e.get("printView") == view]
            kinds = [(e["do"], e.get("name") or e.get("event") or e.get("uri"), e.get("value")) for e in entries
                     if e["do"] in ("visible", "bounds", "setting", "filter", "register")]
            self.assertEqual(kinds, [("visible", None, False), ("setting", "IsScriptEnabled", False),
                                     ("setting", "IsWebMessageEnabled", False), ("filter", "*", None),
                                     ("register", "WebResourceRequested", None),
                                     ("register", "NavigationCompleted", None)])
            responses = [e for e in entries if e["do"] == "response"]
            self.assertEqual([(r["uri"], r["status"], r["reason"], r["headers"], r["body"]) for r in responses],
                             [(BLOCKED_REQUEST, 403, "Blocked", headers("text/plain"), "")])
        self.check_print_views_released(run, len(messages))

    def test_the_dialog_route_leaves_its_view_open_until_the_next_document(self):
        jobs = self.jobs(2)
        script = one_at_a_time([
            printer_message(7, config={"showDialog": True}, job=jobs[0]),
            {"do": "message", "source": START, "json": json.dumps({"op": "printDocument", "id": 5, "html": BILL})},
            printer_message(7, config={"showDialog": False}, job=jobs[1]),
        ]) + [{"do": "close"}]
        run = Run(script=script)
        self.assertEqual(run.wait(), 0)
        self.assertEqual([json.loads(e["json"]) for e in run.entries("post")],
                         [dialog_open(7), {"id": 5, "ok": True, "result": {"ok": True}}, queued(7)])
        self.assertEqual([(e["printView"], e["kind"]) for e in run.entries("showPrintUI")], [(0, 1), (1, 1)])
        # Each new document closes the view left open before creating its own.
        order = [(e["do"], e["printView"]) for e in run.log() if e["do"] in ("createController", "printViewClose")
                 and "printView" in e]
        self.assertEqual(order, [("createController", 0), ("printViewClose", 0), ("createController", 1),
                                 ("printViewClose", 1), ("createController", 2), ("printViewClose", 2)])
        self.check_print_views_released(run, 3)

    def test_every_failure_is_reported_with_its_own_sentence(self):
        cases = [
            ("creation refused", {"refuseController": True}, {}, failed(7, NOT_STARTED)),
            ("creation failed", {"failController": True}, {}, failed(7, NOT_OPENED)),
            ("filter refused", {"failFilter": True}, {}, failed(7, NOT_OPENED)),
            ("document refused", {"failNavigateToString": True}, {}, failed(7, NOT_PREPARED)),
            ("document did not load", {"navigationSucceeds": False}, {}, failed(7, NOT_LOADED)),
            ("no ICoreWebView2_16", {"noWebView16": True}, {}, failed(7, NO_VIEW16)),
            ("dialog refused", {"failShowPrintUI": True}, {"showDialog": True}, failed(7, NO_DIALOG)),
            ("no ICoreWebView2Environment6", {"noEnvironment6": True}, {}, failed(7, NO_ENVIRONMENT6)),
            ("dialog without Environment6", {"noEnvironment6": True}, {"showDialog": True}, dialog_open(7)),
            ("no settings", {"failCreatePrintSettings": True}, {}, failed(7, NO_SETTINGS)),
            ("no PrintSettings2, a target", {"noPrintSettings2": True}, {"target": PRINTER}, failed(7, NO_SETTINGS2)),
            ("no PrintSettings2, copies", {"noPrintSettings2": True}, {"copies": 2}, failed(7, NO_SETTINGS2)),
            ("no PrintSettings2, default printer", {"noPrintSettings2": True}, {"colour": "color"}, queued(7)),
            ("print refused", {"failPrint": True}, {}, failed(7, NOT_SUBMITTED)),
            ("printer unavailable", {"printStatus": 1}, {}, failed(7, UNAVAILABLE)),
            ("other error", {"printStatus": 2}, {}, failed(7, STOPPED)),
            ("error code, succeeded status", {"printHResult": E_FAIL}, {}, failed(7, STOPPED)),
            ("error code, printer unavailable", {"printHResult": E_FAIL, "printStatus": 1}, {},
             failed(7, UNAVAILABLE)),
            ("loaded twice", {"completeTwice": True}, {}, queued(7)),
        ]
        jobs = self.jobs(len(cases))
        messages = [printer_message(7, config=dict({"showDialog": False}, **config), job=job)
                    for (_, _, config, _), job in zip(cases, jobs)]
        run = Run(script=one_at_a_time(messages) + [{"do": "close"}], env=self.env,
                  config={"printViews": [behaviour for _, behaviour, _, _ in cases]})
        self.assertEqual(run.wait(), 0)
        posts = [json.loads(e["json"]) for e in run.entries("post")]
        self.assertEqual(len(posts), len(cases), posts)
        for (name, _, _, expected), got in zip(cases, posts):
            with self.subTest(name):
                self.assertEqual(got, expected)
        prints = {e["printView"]: e for e in run.entries("print")}
        without2 = [n for n, (name, *_) in enumerate(cases) if name == "no PrintSettings2, default printer"][0]
        self.assertEqual(prints[without2]["settings"], page_settings(printer=None))
        twice = len(cases) - 1
        self.assertEqual(len([e for e in run.entries("navigationCompleted") if e["printView"] == twice]), 2)
        self.assertEqual(len([e for e in run.entries("print") if e["printView"] == twice]), 1)
        # The refused creation never made a view; every other one is closed once.
        closes = sorted(e["printView"] for e in run.entries("printViewClose"))
        self.assertEqual(closes, [n for n in range(len(cases)) if n not in (0, 1)])
        unload = run.entries("unload")
        self.assertTrue(all(n == 0 for n in unload[0]["live"].values()), unload[0])

    def test_a_failed_document_without_a_printer_shows_the_attention_dialog(self):
        script = [{"do": "message", "source": START, "json": json.dumps({"op": "printDocument", "id": 3,
                                                                          "html": BILL})},
                  {"do": "sleep", "ms": 60000}]
        run = Run(script=script, config={"noWebView16": True})
        # Looked for once the program is well under way: a probe that starts
        # together with it can wait a minute on Wine's start-up.
        run.wait_for("response")
        dialog = dismiss_dialog(ATTENTION)
        self.assertDialog(dialog, ATTENTION, NO_VIEW16)
        self.assertEqual(dialog["owner"], WINDOW_CLASS)
        probe("close", WINDOW_CLASS)
        self.assertEqual(run.wait(), 0)
        self.assertEqual([json.loads(e["json"]) for e in run.entries("post")],
                         [{"id": 3, "ok": True, "result": {"ok": True}}])

    def test_closing_the_window_while_printing_leaves_nothing_behind(self):
        jobs = self.jobs(2)
        script = [
            printer_message(7, config={"showDialog": False}, job=jobs[0]),
            printer_message(8, config={"showDialog": False}, job=jobs[1]),
            printer_message(9, action="jobs"),
            {"do": "awaitPosts", "count": 2, "timeoutMs": 15000},
            {"do": "close"},
        ]
        run = Run(script=script, config={"printViews": [{"printNever": True}]})
        self.assertEqual(run.wait(), 0)
        posts = [json.loads(e["json"]) for e in run.entries("post")]
        self.assertEqual(posts[0], failed(8, BUSY))
        self.assertEqual((posts[1]["printerId"], posts[1]["result"]["status"]), (9, "preparing"))
        self.assertEqual(len(posts), 2, "the unfinished print reports nothing once its window has gone")
        dropped = run.entries("printHandlersDropped")
        self.assertEqual([(e["printView"], e["pendingPrints"]) for e in dropped], [(0, 1)])
        self.assertEqual(run.entries("printCompleted"), [])
        self.check_print_views_released(run, 1)
