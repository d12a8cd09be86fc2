"""Save As in billing.exe under Wine: the page's export goes through the
system's file dialog, which the probe fills in and answers like a user."""
import base64
import json
import os
import tempfile

import e2e_win as harness
from e2e_win import START, WINDOW_CLASS, Run, WineTest, probe, winpath


class SaveSuite(WineTest):
    """Save As through the system's file dialog, driven like a user would."""
    DIALOG = "Save As"

    def test_the_dialog_saves_replaces_cancels_and_offers_a_clean_name(self):
        folder = tempfile.mkdtemp(prefix="saved-", dir=harness.WORK)
        data = bytes(range(256)) * 4 + "Grüße, ₹ 120".encode()
        chosen = os.path.join(folder, "report.csv")
        existing = os.path.join(folder, "existing.bin")
        with open(existing, "wb") as f:
            f.write(b"an older export that is longer than nothing" * 50)
        encoded = base64.b64encode(data).decode()
        # (request keys, offered name, what the user does, reply)
        cases = [
            ({"name": "x.csv", "base64": "not*base64"}, None, None,
             {"id": 1, "ok": False, "error": "Invalid encoding"}),
            ({"name": 'Bill 7/2025: "total"?.csv', "base64": encoded, "mime": "text/csv"},
             "Bill 7_2025_ _total__.csv", chosen, {"id": 2, "ok": True, "result": {"saved": True}}),
            ({"base64": encoded}, "Billing-export.json", "cancel",
             {"id": 3, "ok": True, "result": {"cancelled": True}}),
            ({"name": "b" * 200 + ".pdf", "base64": encoded}, "b" * 180, existing,
             {"id": 4, "ok": True, "result": {"saved": True}}),
        ]
        script = [{"do": "message", "source": START, "json": json.dumps(dict(op="saveDocument", id=n + 1, **keys))}
                  for n, (keys, *_) in enumerate(cases)]
        run = Run(script=script + [{"do": "awaitPosts", "count": len(cases), "timeoutMs": 5000}, {"do": "close"}])
        for n, (keys, offered, action, reply) in enumerate(cases):
            with self.subTest(keys.get("name")):
                if offered is not None:
                    dialog = harness.wait_window(lambda w: w["class"] == "#32770" and w["title"] == self.DIALOG,
                                                 "Save As dialog", 60, run.process)
                    self.assertIn(offered, dialog["texts"])
                    self.assertEqual(dialog["owner"], WINDOW_CLASS)
                    if action == "cancel":
                        probe("answer", self.DIALOG, "2")
                    else:
                        probe("type", self.DIALOG, winpath(action))
                        if action == existing:
                            # The system asks before replacing; the user agrees.
                            question = harness.wait_window(
                                lambda w: w["class"] == "#32770" and any("replace" in t for t in w["texts"]),
                                "question about replacing", 30)
                            self.assertEqual(question["owner"], "#32770")
                            probe("answer", question["title"], "6")
                posts = [json.loads(e["json"]) for e in run.wait_for("post", 30, n + 1)]
                self.assertEqual(posts[n], reply)
        self.assertEqual(run.wait(), 0)
        self.assertEqual(len(run.entries("post")), len(cases), "one reply per request")
        for path in (chosen, existing):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertEqual(sorted(os.listdir(folder)), ["existing.bin", "report.csv"], "nothing else is left")
