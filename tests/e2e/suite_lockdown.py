"""What a page may not do to the window or the desktop: close the program
behind the host's back, take the screen, keep a popup alive, reach outside
data through a shared worker, or bury the window under repeated notices."""
import time

from e2e_host import (HostRun, HostTestCase, process_tree, top_level_windows, visible_windows, window_geometry,
                      window_pid)
import x11

ATTENTION = "Billing needs your attention: "


def other_windows(host):
    """Mapped top-level windows of the program and its children, the main one aside."""
    ours = {host.proc.pid} | set(process_tree(host.proc.pid))
    return [w for w in top_level_windows(host.display)
            if w != host.main_window and window_pid(host.display, w) in ours]


class LockdownSuite(HostTestCase):

    def test_window_close_from_the_page_closes_the_program(self):
        cases = [
            # (control, whether the page's flush can still store)
            ("window-close", True),
            # The engine has already shut the page down: only a clean end is left.
            ("window-close-other-realm", False),
        ]
        for control, flushed in cases:
            with self.subTest(control):
                host = HostRun(self)
                boot = host.boot()
                written = host.command("storage-write", "storage-written")["data"]["value"]
                t0 = time.monotonic()
                host.click(control)
                rep = host.wait_report(control)["data"]
                self.assertEqual((rep["historyLength"], rep.get("differs", True)), (1, True))
                code = host.wait_exit(10)
                self.assertEqual(code, 0, "the program did not close" + host.diagnostics())
                self.assertLess(time.monotonic() - t0, 6.0)
                again = host.boot()["data"]
                expected = {"e2e.written": written}
                if flushed:
                    expected.update({"e2e.flushCount": "1", "e2e.flushedBy": boot["instance"]})
                self.assertEqual(again["storage"], expected)
                host.close_with("SIGTERM")
                self.assertEqual(host.wait_exit(10), 0)

    def test_page_cannot_take_the_full_screen(self):
        host = HostRun(self)
        host.boot()
        before = window_geometry(host.main_window)
        rep = host.command("fullscreen", "fullscreen")["data"]
        self.assertTrue(rep["outcome"].startswith("rejected"), rep)
        self.assertFalse(rep["element"], rep)
        self.assertEqual(rep["after"], rep["before"], "the view changed size")
        self.assertEqual(window_geometry(host.main_window), before, "the window changed size")
        self.assertEqual(host.state()["sameDocument"], True)
        self.assertNoPageErrors(host)

    def test_blank_popup_runs_nothing_and_goes_away(self):
        host = HostRun(self)
        host.boot()
        host.click("popup-blank")
        seen = set()
        end = time.monotonic() + 10
        rep = None
        while time.monotonic() < end and rep is None:
            seen |= set(other_windows(host))
            rep = next((r for r in host.reports() if r["kind"] == "popup-blank"), None)
            time.sleep(0.1)
        self.assertEqual(seen, set(), "the popup showed a window or dialog")
        self.assertIsNotNone(rep, "no report: the page hung" + host.diagnostics())
        rep = rep["data"]
        self.assertEqual(rep["type"], "object")
        self.assertEqual((rep["alert"], rep["confirm"], rep["prompt"]), ("undefined", "false", "null"),
                         "dialogs answer as dismissed")
        self.assertEqual(rep["open"], "null", "the popup opened a window of its own")
        self.assertFalse(rep["scriptRan"], "script ran in the popup")
        self.assertTrue(rep["closed"], "the popup's window object stayed open: %r" % rep)
        time.sleep(0.5)
        self.assertEqual(other_windows(host), [])
        self.assertEqual(host.handed_out(), [])
        self.assertEqual(host.state()["sameDocument"], True)
        self.assertNoPageErrors(host)

    def test_popup_address_set_later_is_handed_on_and_the_popup_closes(self):
        host = HostRun(self)
        host.boot()
        rep = host.command("popup-later", "popup-later")["data"]
        self.assertEqual((rep["type"], rep["assigned"], rep["closed"]), ("object", True, True), rep)
        self.assertLess(rep["closedAfterMs"], 2000, "the popup outlived its address")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not host.handed_out():
            time.sleep(0.1)
        self.assertEqual(host.handed_out(), ["tel:+15550104"])
        self.assertNoPageErrors(host)

    def test_window_opened_after_an_await_follows_the_link_rules(self):
        host = HostRun(self)
        host.boot()
        rep = host.command("open-after-await", "open-after-await")["data"]
        self.assertEqual(rep, {"allowed": "null", "refused": "null", "tel": "null"})
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and len(host.handed_out()) < 2:
            time.sleep(0.1)
        time.sleep(0.5)
        self.assertEqual(sorted(host.handed_out()), ["https://wa.me/15550105", "tel:+15550107"])
        self.assertEqual(visible_windows(display=host.display), [host.main_window])
        self.assertNoPageErrors(host)

    def test_no_shared_worker_reaches_data_addresses(self):
        # Shared workers' loads pass neither the page's request guard nor the
        # content filter, so no realm of the page may have them at all.
        host = HostRun(self)
        host.boot()
        rep = host.command("workers", "workers")["data"]
        popup = host.command("popup-worker", "popup-worker")["data"]
        cases = [
            # (realm, outcome, expected)
            ("page", rep["page"], "no-shared-worker"),
            ("sandboxed frame without scripts", rep["sandboxedFrame"], "no-shared-worker"),
            ("blank popup", popup.get("popup"), "no-shared-worker"),
            ("dedicated worker", rep["dedicated"], "failed"),
            # The engine takes service workers from http(s) addresses only.
            ("service worker", rep["serviceWorker"], "refused"),
        ]
        for realm, outcome, expected in cases:
            with self.subTest(realm):
                self.assertEqual((outcome or {}).get("outcome"), expected, outcome)
        self.assertNoPageErrors(host)

    def test_repeated_attention_messages_do_not_stack(self):
        host = HostRun(self)
        host.boot()
        lines = len(host.stderr().splitlines())
        host.click("printer-flood")
        dialog = host.wait_dialog()
        self.assertEqual(host.wait_report("printer-flood", timeout=60)["data"]["count"], 1500)
        time.sleep(0.5)
        self.assertEqual(host.dialogs(), [dialog], "more than one dialog is open")
        shown = [l for l in host.stderr().splitlines()[lines:] if l.startswith(ATTENTION)]
        self.assertEqual(len(shown), 1, shown[:3])
        self.assertTrue(host.dismiss(dialog))
        time.sleep(1.0)
        self.assertEqual(host.dialogs(), [], "a repeat came up after the first was dismissed")
        self.assertEqual(host.state()["sameDocument"], True)
        with x11.Display(host.display) as d:
            d.request_close(host.main_window)
        self.assertEqual(host.wait_exit(10), 0, host.diagnostics())
