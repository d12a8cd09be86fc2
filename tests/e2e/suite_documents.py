"""Documents in the real program: bills printed through the hidden print view
(silently to GTK's "Print to File" and to a private CUPS server's queues, or
with the GTK print dialog), files exported through the Save As dialog, and
safety backups in the Downloads folder."""
import hashlib
import os
import re
import subprocess
import time

import e2e_host
from e2e_host import HostRun
import private_cupsd
import x11

MM = 72 / 25.4
NO_CUPS = {"CUPS_SERVER": "/nonexistent/cups.sock", "LPDEST": None, "PRINTER": None}
BUSY = "A print document is already being prepared. Finish it before printing again."
UNAVAILABLE = "Printer is unavailable. Check its power, connection and driver."
STOPPED = "Printing stopped. Check the printer before retrying."
NOT_INSTALLED = "This printer is no longer installed. Search and select it again."
EXPORT_BYTES = bytes(range(256))


def pdf_pages(path):
    """(width, height) in points of every page."""
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "1000", path], capture_output=True, text=True,
                         timeout=20, check=True).stdout
    return [(float(w), float(h)) for w, h in re.findall(r"^Page +\d+ size: +([\d.]+) x ([\d.]+) pts", out, re.M)]


def pdf_words(path):
    """Every word of every page with its box: [[(text, xMin, yMin, xMax, yMax), ...], ...]."""
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, timeout=20,
                         check=True).stdout
    pages = []
    for page in re.findall(r"<page [^>]*>(.*?)</page>", out, re.S):
        pages.append([(w, float(a), float(b), float(c), float(d)) for a, b, c, d, w in re.findall(
            r'<word xMin="(-?[\d.]+)" yMin="(-?[\d.]+)" xMax="(-?[\d.]+)" yMax="(-?[\d.]+)">([^<]*)</word>', page)])
    return pages


def wait_file(path, timeout=20.0):
    """The file once it exists and has stopped growing."""
    end = time.monotonic() + timeout
    last = -1
    while time.monotonic() < end:
        if os.path.exists(path):
            size = os.path.getsize(path)
            if size > 0 and size == last:
                return path
            last = size
        time.sleep(0.2)
    return None


def wait_print_dialog(test, host):
    """The GTK print dialog of the program, found by its title."""
    end = time.monotonic() + 20
    while time.monotonic() < end:
        found = [w for w in test.program_windows(host) if host.xdotool("getwindowname", w).stdout.strip() == "Print"]
        if found:
            # A dialog left open would keep every later click from the page.
            test.addCleanup(lambda: test.wait_gone(host, found[0], 0) or test.keys(host, found[0], "Escape"))
            return found[0]
        time.sleep(0.1)
    test.fail("the print dialog did not open" + host.diagnostics())


class SharedHost(e2e_host.SharedHost):
    """A shared run that can also find the program's other windows."""

    def program_windows(self, host):
        r = host.xdotool("search", "--onlyvisible", "--pid", host.proc.pid)
        return [int(w) for w in r.stdout.split() if int(w) != host.main_window]

    def wait_program_window(self, host, exclude=(), timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = [w for w in self.program_windows(host) if w not in exclude]
            if found:
                return found[0]
            time.sleep(0.1)
        self.fail("no dialog of the program appeared" + host.diagnostics())

    def wait_gone(self, host, window, timeout=10.0):
        end = time.monotonic() + timeout
        while window in self.program_windows(host):
            if time.monotonic() > end:
                return False
            time.sleep(0.1)
        return True

    def keys(self, host, window, *keys, pause=0.3):
        host.xdotool("windowfocus", "--sync", window)
        time.sleep(pause)
        host.xdotool("key", "--clearmodifiers", *keys)


class PrintToFileSuite(SharedHost):
    """Silent prints to GTK's "Print to File" (written as output.pdf in the
    program's working folder), what the print view refuses to load and run,
    and the end of the program while a print dialog is open."""
    env = NO_CUPS
    needs_listener = True

    def print_to_file(self, host, control, timeout=90):
        output = os.path.join(host.root, "output.pdf")
        if os.path.exists(output):
            os.unlink(output)
        rep = host.command(control, control, timeout=timeout)["data"]
        self.assertEqual(rep["event"], {"event": "printer-result", "ok": True, "printerId": rep["printerId"],
                                        "result": {"status": "queued"}}, host.diagnostics())
        self.assertIsNotNone(wait_file(output), "no PDF was written")
        kept = os.path.join(host.root, control + ".pdf")
        os.replace(output, kept)
        return kept, rep

    def test_page_size_margins_orientation_and_copies(self):
        host = self.shared_host()
        cases = [
            # control, page (w, h) in mm, margin in mm, pages
            ("print-file-58", (58, 297), 5, 1),
            ("print-file-80-wide-margin", (80, 297), 15, 1),
            ("print-file-a4-no-margin", (210, 297), 0, 1),
            ("print-file-landscape", (297, 80), 10, 1),
            ("print-file-copies", (210, 297), 5, 3),
        ]
        for control, (width, height), margin, count in cases:
            with self.subTest(control):
                path, rep = self.print_to_file(host, control)
                pages = pdf_pages(path)
                self.assertEqual(len(pages), count, "copies become pages")
                for w, h in pages:
                    self.assertAlmostEqual(w, width * MM, delta=1.0)
                    self.assertAlmostEqual(h, height * MM, delta=1.0)
                for words in pdf_words(path):
                    first = next(w for w in words if w[0] == "BILLSTART")
                    last = next(w for w in words if w[0] == "BILLEND")
                    self.assertAlmostEqual(first[1], margin * MM, delta=0.5, msg="left margin")
                    self.assertAlmostEqual(first[2], margin * MM, delta=1.5, msg="top margin")
                    self.assertAlmostEqual(last[3], pages[0][0] - margin * MM, delta=1.5, msg="right margin")

    def test_print_view_loads_nothing_and_runs_no_script(self):
        host = self.shared_host()
        before = len(self.listener.snapshot())
        handed = len(host.handed_out())
        path, _ = self.print_to_file(host, "print-isolated")
        text = " ".join(w[0] for page in pdf_words(path) for w in page)
        self.assertIn("ISOLATED", text)
        self.assertIn("SCRIPTSOFF", text, "the document is shown as it is without scripts")
        self.assertNotIn("SCRIPTRAN", text, "a script ran in the print view")
        self.assertNotIn("ASSETCSS", text, "the app's own files are served to the print view")
        self.assertListenerSilent(before)
        self.assertEqual(host.handed_out()[handed:], [], "the print view's page reached the bridge")

    def test_second_document_while_the_first_is_prepared_is_refused(self):
        host = self.shared_host()
        rep = host.command("print-twice", "print-twice", timeout=90)["data"]
        self.assertEqual(rep["first"]["event"]["result"], {"status": "queued"})
        self.assertEqual(rep["second"]["event"], {"error": BUSY, "event": "printer-result", "ok": False,
                                                  "printerId": rep["second"]["printerId"]})


    def test_print_that_fails_on_the_way_is_reported_stopped(self):
        # The file printer cannot write where a folder stands in its way.
        host = self.shared_host()
        output = os.path.join(host.root, "output.pdf")
        if os.path.exists(output):
            os.unlink(output)
        os.mkdir(output)
        self.addCleanup(os.rmdir, output)
        rep = host.command("print-file-58", "print-file-58", timeout=90)["data"]
        self.assertEqual(rep["event"], {"error": STOPPED, "event": "printer-result", "ok": False,
                                        "printerId": rep["printerId"]})

    def test_closing_with_the_print_dialog_open(self):
        # A run of its own: the program ends here.
        host = HostRun(self, env_changes=NO_CUPS)
        host.boot()
        host.click("print-dialog")
        wait_print_dialog(self, host)
        t0 = time.monotonic()
        host.close_with("SIGTERM")
        self.assertEqual(host.wait_exit(10), 0, "the open print dialog kept the program alive" + host.diagnostics())
        self.assertLess(time.monotonic() - t0, 5.0)


class PrintToQueueSuite(SharedHost):
    """Silent prints and the print dialog against a private CUPS server:
    jobs carry what the settings asked for; a queue that refuses jobs and a
    printer that does not exist are reported, never "queued"."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cupsd = private_cupsd.PrivateCupsd()
        cls.cupsd.add_queue("BillingRaw")
        cls.cupsd.add_queue("BillingDefault")
        cls.cupsd.add_queue("BillingRejecting", accepting=False)
        cls.cupsd.set_default("BillingDefault")
        cls.env = {"CUPS_SERVER": cls.cupsd.socket_path, "LPDEST": None, "PRINTER": None}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.cupsd.stop()

    def wait_jobs(self, queue, count, timeout=20.0):
        end = time.monotonic() + timeout
        while True:
            jobs = self.cupsd.jobs(queue)
            if len(jobs) >= count or time.monotonic() > end:
                return jobs
            time.sleep(0.2)

    def spooled_pdf(self, job):
        path = os.path.join(self.cupsd.root, "job-%d.pdf" % job["job-id"])
        with open(path, "wb") as f:
            f.write(self.cupsd.document(job["job-id"]))
        return path

    def test_jobs_carry_copies_paper_and_colour(self):
        host = self.shared_host()
        cases = [
            # control, queue, copies, page width mm, colour mode
            ("print-queue-colour", "BillingRaw", 2, 80, "color"),
            ("print-queue-grey", "BillingRaw", 1, 58, "monochrome"),
            ("print-default-queue", "BillingDefault", 1, 210, "monochrome"),
        ]
        for control, queue, copies, width, colour in cases:
            with self.subTest(control):
                before = len(self.cupsd.jobs(queue))
                rep = host.command(control, control, timeout=90)["data"]
                self.assertEqual(rep["event"], {"event": "printer-result", "ok": True, "printerId": rep["printerId"],
                                                "result": {"status": "queued"}}, host.diagnostics())
                jobs = self.wait_jobs(queue, before + 1)
                self.assertEqual(len(jobs), before + 1, "one job per print")
                job = jobs[-1]
                self.assertEqual(job.get("copies", 1), copies)
                self.assertEqual(job["print-color-mode"], colour)
                self.assertEqual(job["PageSize"], "Custom.%.2fx%.2f" % (width * MM, 297 * MM))
                pages = pdf_pages(self.spooled_pdf(job))
                self.assertEqual(len(pages), 1, "copies are the queue's to make")
                self.assertAlmostEqual(pages[0][0], width * MM, delta=1.0)
                self.assertAlmostEqual(pages[0][1], 297 * MM, delta=1.0)

    def test_refusing_queue_and_missing_printer_are_reported(self):
        host = self.shared_host()
        # The refusing queue is in the printer list, so only the print view's
        # own check before printing can catch it.
        for control, error in (("print-rejecting-queue", UNAVAILABLE), ("print-missing-printer", NOT_INSTALLED)):
            with self.subTest(control):
                rep = host.command(control, control, timeout=90)["data"]
                self.assertEqual(rep["event"], {"error": error, "event": "printer-result", "ok": False,
                                                "printerId": rep["printerId"]})
        self.assertEqual(self.cupsd.jobs("BillingRejecting"), [])

    def test_dialog_route(self):
        host = self.shared_host()
        with self.subTest("printer route: dialog-open at once, then the user prints on the default queue"):
            before = len(self.cupsd.jobs("BillingDefault"))
            rep = host.command("print-dialog-route", "print-dialog-route", timeout=60)["data"]
            self.assertEqual(rep["event"], {"event": "printer-result", "ok": True, "printerId": rep["printerId"],
                                            "result": {"status": "dialog-open"}})
            dialog = wait_print_dialog(self, host)
            with x11.Display(host.display) as d:
                self.assertEqual(d.transient_for(dialog), host.main_window, "the window owns the print dialog")
            # The printer list fills in after the dialog shows.
            self.keys(host, dialog, "Return", pause=0.5)
            self.assertTrue(self.wait_gone(host, dialog), "the print dialog stayed open")
            jobs = self.wait_jobs("BillingDefault", before + 1)
            self.assertEqual(len(jobs), before + 1, "accepting the dialog printed nothing")
            self.assertEqual(len(pdf_pages(self.spooled_pdf(jobs[-1]))), 1)
        with self.subTest("printDocument: ok at once; cancelled, nothing is printed"):
            before = len(self.cupsd.jobs("BillingDefault"))
            rep = host.command("print-dialog", "print-dialog", timeout=60)["data"]
            self.assertEqual(rep["reply"]["result"], {"ok": True})
            dialog = wait_print_dialog(self, host)
            self.keys(host, dialog, "Escape", pause=0.5)
            self.assertTrue(self.wait_gone(host, dialog))
            time.sleep(1.0)
            self.assertEqual(len(self.cupsd.jobs("BillingDefault")), before)
        with self.subTest("the program prints silently afterwards"):
            rep = host.command("print-default-queue", "print-default-queue", timeout=90)["data"]
            self.assertEqual(rep["event"]["result"], {"status": "queued"})


class SaveAndBackupSuite(SharedHost):
    """The Save As dialog driven like a user would, and a safety backup in the
    Downloads folder of the program's (temporary) home."""
    env = dict(NO_CUPS, GTK_USE_PORTAL="0")

    def save(self, host, control, *keys):
        """Clicks the control, answers the Save As dialog with the keys and returns the reply."""
        host.click(control)
        dialog = self.wait_program_window(host)
        self.assertEqual(host.xdotool("getwindowname", dialog).stdout.strip(), "Save As")
        with x11.Display(host.display) as d:
            self.assertEqual(d.transient_for(dialog), host.main_window, "the window owns the Save As dialog")
        self.keys(host, dialog, *keys)
        self.assertTrue(self.wait_gone(host, dialog), "the Save As dialog stayed open")
        return host.wait_report(control, timeout=30)["data"]["reply"]

    def test_save_as(self):
        host = self.shared_host()
        folder = os.path.join(host.root, "exports")
        os.makedirs(folder)
        saved = {"id": None, "ok": True, "result": {"saved": True}}

        def check(reply, expected):
            self.assertEqual(dict(reply, id=None), expected)

        with self.subTest("the cleaned suggested name, accepted as it stands"):
            check(self.save(host, "save-export", "Return"), saved)
            with open(os.path.join(host.root, "Day report 2026_12_31_.csv"), "rb") as f:
                self.assertEqual(f.read(), EXPORT_BYTES)
        with self.subTest("a typed path"):
            target = os.path.join(folder, "new.csv")
            check(self.save_typed(host, target), saved)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), EXPORT_BYTES)
        with self.subTest("an existing file replaced whole, after the question"):
            target = os.path.join(folder, "old.csv")
            with open(target, "wb") as f:
                f.write(b"x" * 10000)
            check(self.save_typed(host, target, confirm_replace=True), saved)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), EXPORT_BYTES)
            self.assertEqual(sorted(os.listdir(folder)), ["new.csv", "old.csv"], "nothing else is left behind")
        with self.subTest("cancelled"):
            check(self.save(host, "save-export", "Escape"), {"id": None, "ok": True, "result": {"cancelled": True}})
        with self.subTest("invalid Base64 opens no dialog"):
            reply = host.command("save-invalid", "save-invalid", timeout=30)["data"]["reply"]
            check(reply, {"error": "Invalid encoding", "id": None, "ok": False})
            time.sleep(1.0)
            self.assertEqual(self.program_windows(host), [])

    def save_typed(self, host, path, confirm_replace=False):
        host.click("save-export")
        dialog = self.wait_program_window(host)
        host.xdotool("windowfocus", "--sync", dialog)
        time.sleep(0.3)
        host.xdotool("key", "--clearmodifiers", "ctrl+a")
        host.xdotool("type", "--delay", "5", path)
        # Typing shows a completion popup of its own; the question comes after Return.
        time.sleep(0.5)
        shown = self.program_windows(host)
        host.xdotool("key", "--clearmodifiers", "Return")
        if confirm_replace:
            question = self.wait_program_window(host, exclude=shown)
            self.keys(host, question, "alt+r")
        self.assertTrue(self.wait_gone(host, dialog), "the Save As dialog stayed open")
        return host.wait_report("save-export", timeout=30)["data"]["reply"]

    def test_backup_lands_in_downloads(self):
        host = self.shared_host()
        rep = host.command("backup", "backup", timeout=30)["data"]
        data = rep["text"].encode()
        self.assertEqual(rep["reply"]["result"], {
            "bytes": len(data), "location": "Downloads/TavrinBilling", "name": rep["name"], "saved": True,
            "sha256": hashlib.sha256(data).hexdigest()})
        with open(os.path.join(host.root, "home", "Downloads", "TavrinBilling", rep["name"]), "rb") as f:
            self.assertEqual(f.read(), data)

