"""Start-up work the host keeps cheap without giving up a check: the content
filter compiled once and reused, and the sandbox probe that runs alongside the
rest of the start."""
import os
import re
import shutil
import tempfile
import time

from e2e_host import HostRun, HostTestCase, visible_windows
import e2e_host
import x11

SANDBOX_MISSING = ("Billing needs your attention: Install the bubblewrap and xdg-dbus-proxy packages from your "
                   "distribution and reopen Billing.")


def filter_folder(host):
    return os.path.join(host.root, "data", "Tavrin Billing Offline", "NativeProfile", "ContentFilters")


def stored_filters(host):
    folder = filter_folder(host)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def damage(path):
    with open(path, "wb") as f:
        f.write(b"\0not a compiled filter" * 40)


class StartupSuite(HostTestCase):

    def test_content_filter_is_compiled_once_and_reused(self):
        first = HostRun(self)
        first.boot()
        names = stored_filters(first)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"app-only-[0-9a-f]{64}$", "the stored filter is named by its rules' digest")
        path = os.path.join(filter_folder(first), names[0])
        with open(path, "rb") as f:
            compiled = f.read()
        stamp = os.stat(path).st_mtime_ns
        first.close_with("SIGTERM")
        self.assertEqual(first.wait_exit(10), 0)

        cases = [
            # (what is done to the stored filter before the start, expected to be compiled afresh)
            ("left as it is", None, False),
            ("damaged", lambda: damage(path), True),
            ("missing", lambda: os.remove(path), True),
        ]
        legacy = os.path.join(filter_folder(first), re.sub(r"-[0-9a-f]{64}$", "", names[0]))
        for what, change, recompiled in cases:
            with self.subTest(what):
                if change:
                    change()
                    # The name every earlier start compiled under goes with the next compile.
                    shutil.copyfile(os.path.join(e2e_host.PROGRAM_FOLDER, "app.bundle"), legacy)
                host = first
                host.boot()
                self.assertEqual(host.state()["sameDocument"], True)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), compiled, "the stored filter is the compiled rules")
                if recompiled:
                    self.assertNotEqual(os.stat(path).st_mtime_ns, stamp)
                    self.assertFalse(os.path.exists(legacy), "the filter stored under the old name was left")
                else:
                    self.assertEqual(os.stat(path).st_mtime_ns, stamp, "the stored filter was compiled again")
                stamp = os.stat(path).st_mtime_ns
                self.assertEqual(stored_filters(host), names)
                host.close_with("SIGTERM")
                self.assertEqual(host.wait_exit(10), 0)

    def test_unusable_sandbox_stops_start_up_with_its_notice(self):
        # bubblewrap that always fails, seen only by this run (a private mount namespace).
        folder = tempfile.mkdtemp(prefix="e2e-no-sandbox-")
        self.addCleanup(shutil.rmtree, folder, True)
        wrapper = os.path.join(folder, "billing")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec unshare -m sh -c 'mount --bind /bin/false /usr/bin/bwrap && exec \"$0\"' %s\n"
                    % os.path.join(e2e_host.PROGRAM_FOLDER, "billing"))
        os.chmod(wrapper, 0o755)
        host = HostRun(self, folder=folder)
        host.start()
        self.assertTrue(host.wait_stderr_line(SANDBOX_MISSING), "no notice" + host.diagnostics())
        # The window is up by then; the notice is the window it owns.
        dialog = None
        end = time.monotonic() + 15
        while dialog is None and time.monotonic() < end:
            with x11.Display(host.display) as d:
                owned = [w for w in host.dialogs() if d.transient_for(w)]
            dialog = owned[0] if owned else None
            time.sleep(0.1)
        self.assertIsNotNone(dialog, "no notice window" + host.diagnostics())
        self.assertTrue(host.alive(), "the program must wait for the user")
        self.assertTrue(host.dismiss(dialog))
        self.assertEqual(host.wait_exit(10), 1)
        self.assertEqual(host.reports(), [], "the page must never have loaded")
        self.assertEqual(visible_windows(display=host.display), [])
