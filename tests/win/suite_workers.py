"""Replies and printer results of billing.exe under Wine: what the UI thread
answers at once and what worker threads report later, all through the page's
one channel, each exactly once."""
import base64
import json
import os
import socket
import threading
import time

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


PRINTER_ADDRESS = "10.77.0.1"


class Printer:
    """A network receipt printer on the namespace's private address: keeps
    the bytes of every connection, in the order the connections ended."""

    def __init__(self):
        self.server = socket.create_server((PRINTER_ADDRESS, 0))
        self.port = self.server.getsockname()[1]
        self.received = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.read, args=(connection,), daemon=True).start()

    def read(self, connection):
        data = b""
        with connection:
            connection.settimeout(30)
            while chunk := connection.recv(65536):
                data += chunk
        with self.lock:
            self.received.append(data)

    def connections(self, count, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                if len(self.received) >= count:
                    return sorted(self.received)
            time.sleep(0.1)
        return sorted(self.received)

    def close(self):
        self.server.close()


class NetworkPrinterSuite(WineTest):
    """A receipt from the page to a network printer and its result back, with
    Wine's own sockets: runs inside the network namespace that
    in_printer_network.sh makes."""

    def setUp(self):
        if os.environ.get("BILLING_PRINTER_NETNS") != "inside":
            self.skipTest("needs the printer's network namespace (in_printer_network.sh)")
        self.printer = Printer()
        self.addCleanup(self.printer.close)

    def test_a_receipt_reaches_the_printer_once_per_copy_and_its_result_the_page(self):
        receipt = b"\x1b@" + "Bill 42 \u20b9 120.00\n".encode() + bytes(range(256)) + b"\x1dV\x00"
        config = {"transport": "tcp", "host": PRINTER_ADDRESS, "port": self.printer.port, "copies": 2}
        script = [
            printer_message(action="print", printerId=31, job="C" * 20, config=config,
                            data=base64.b64encode(receipt).decode()),
            printer_message(action="connect", printerId=32, config=config),
            {"do": "awaitPosts", "count": 2, "timeoutMs": 20000},
            {"do": "sleep", "ms": 300},
            {"do": "close"},
        ]
        run = Run(script=script)
        self.assertEqual(run.wait(), 0)
        posts = sorted((json.loads(e["json"]) for e in run.entries("post")), key=lambda p: p["printerId"])
        self.assertEqual(posts, [
            {"event": "printer-result", "ok": True, "printerId": 31, "result": {"status": "sent"}},
            {"event": "printer-result", "ok": True, "printerId": 32, "result": {"status": "connected"}},
        ])
        # Both copies in one connection; the connection test sends nothing.
        self.assertEqual(self.printer.connections(2), [b"", receipt + receipt])
