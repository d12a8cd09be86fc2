"""Replies and printer results of billing.exe under Wine: what the UI thread
answers at once and what worker threads report later, all through the page's
one channel, each exactly once."""
import json

from e2e_win import START, Run, WineTest


UNCONFIRMED = "Print status is unconfirmed. Check the printer before retrying. "
TCP_ADDRESS = "Use the printer's private IPv4 address and a port from 1024 to 65535."
BLUETOOTH_NOTE = "Only printers supporting Bluetooth Classic ESC/POS are supported directly."


def printer_message(**keys):
    return {"do": "message", "source": START, "json": json.dumps(dict(op="printer", **keys))}


class WorkerSuite(WineTest):
    """Answers from the UI thread and results from worker threads, all through
    the page's one channel. The printers here are refused before any network
    use (loopback is no printer address) or are the radio Wine lacks."""
    LOOPBACK = {"transport": "tcp", "host": "127.0.0.1", "port": 9100}

    def test_every_request_is_answered_once_and_workers_after_their_request(self):
        scans = list(range(20, 30))
        script = [
            printer_message(action="info", printerId=1),
            printer_message(action="print", printerId=2, job="A" * 16, config=self.LOOPBACK, data="G0A="),
            {"do": "message", "source": START, "json": '{"op":"saveDocument","id":3,"base64":"*"}'},
            printer_message(action="print", printerId=4, job="A" * 16, config=self.LOOPBACK, data="G0A="),
            # Without a printer number a worker's result still goes to the page:
            # only failures on the UI thread turn into the attention dialog.
            printer_message(action="connect", config=self.LOOPBACK),
        ] + [printer_message(action="scan", transport="bluetooth", printerId=n) for n in scans] + [
            {"do": "awaitPosts", "count": 5 + len(scans), "timeoutMs": 20000},
            {"do": "sleep", "ms": 500},  # room for a late duplicate
            {"do": "close"},
        ]
        run = Run(script=script)
        self.assertEqual(run.wait(), 0)
        log = run.log()
        posts = [json.loads(e["json"]) for e in log if e["do"] == "post"]
        info = {"bluetooth": True, "platform": "windows", "system": True, "tcp": True, "usb": False}
        ui_thread = [
            {"event": "printer-result", "ok": True, "printerId": 1, "result": info},
            {"error": "Invalid encoding", "id": 3, "ok": False},
            {"error": "This job was already attempted. Check the printer before making another copy.",
             "event": "printer-result", "ok": False, "printerId": 4},
        ]
        workers = [
            {"error": UNCONFIRMED + TCP_ADDRESS, "event": "printer-result", "ok": False, "printerId": 2},
            {"error": TCP_ADDRESS, "event": "printer-result", "ok": False, "printerId": 0},
        ] + [{"event": "printer-result", "ok": True, "printerId": n, "result": {"devices": [], "note": BLUETOOTH_NOTE}}
             for n in scans]
        self.assertEqual([p for p in posts if p in ui_thread], ui_thread, "answered at once, in request order")
        key = lambda p: json.dumps(p, sort_keys=True)  # noqa: E731
        self.assertEqual(sorted(map(key, posts)), sorted(map(key, ui_thread + workers)), "each exactly once")
        # A worker's result never overtakes the handling of its own request.
        handled = [e["seq"] for e in log if e["do"] == "message"]
        seq_of = {key(json.loads(e["json"])): e["seq"] for e in log if e["do"] == "post"}
        self.assertGreater(seq_of[key(workers[0])], handled[1])
        self.assertGreater(seq_of[key(workers[1])], handled[4])
        for n, scan in zip(range(5, 5 + len(scans)), workers[2:]):
            self.assertGreater(seq_of[key(scan)], handled[n])
        self.assertEqual(run.entries("awaitTimedOut"), [])

    def test_a_worker_result_during_the_close_still_reaches_the_page(self):
        # The page never finishes its flush, so the window lives 1.5 s longer.
        script = [{"do": "close"},
                  printer_message(action="print", printerId=7, job="B" * 16, config=self.LOOPBACK, data=""),
                  {"do": "awaitPosts", "count": 1, "timeoutMs": 5000}]
        run = Run(script=script, config={"executeScript": "never"})
        self.assertEqual(run.wait(), 0)
        log = run.log()
        kinds = [e["do"] for e in log if e["do"] in ("executeScript", "post", "controllerClose")]
        self.assertEqual(kinds, ["executeScript", "post", "controllerClose"])
        self.assertEqual(json.loads(run.entries("post")[0]["json"]),
                         {"error": UNCONFIRMED + TCP_ADDRESS, "event": "printer-result", "ok": False, "printerId": 7})
