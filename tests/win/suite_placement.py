"""The main window of billing.exe under Wine at the system DPIs a user may
have: its size and place on the screen, its minimum size, and the view kept to
its client area."""
from e2e_win import RUNNING, WINDOW_CLASS, Run, WineTest, probe, wine_run


def mul_div(value, dpi):
    """MulDiv(value, dpi, 96) for the positive values here: rounded half up."""
    return (value * dpi + 48) // 96


class DpiSuite(WineTest):
    """The system DPI Wine reports comes from the prefix's LogPixels (the
    user's value, else the hardware profile's; Wine's own font copy follows
    the last DPI a program ran at). Each case sets them all and the old values
    go back afterwards, so the other suites run at 96."""
    KEYS = ("HKCU\\Control Panel\\Desktop",
            "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
            "HKCU\\Software\\Wine\\Fonts")

    def reg(self, *args):
        return wine_run("reg", *args)

    def set_dpi(self, dpi):
        for key in self.KEYS:
            self.reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    def setUp(self):
        self.cases = []
        self.old = {}
        for key in self.KEYS:
            found = [line.split() for line in self.reg("query", key, "/v", "LogPixels").splitlines()
                     if "LogPixels" in line and "REG_DWORD" in line]
            self.old[key] = int(found[0][-1], 16) if found else None

    def tearDown(self):
        if any(run.process.poll() is None for run in RUNNING):
            for desktop in self.cases:
                probe("close", WINDOW_CLASS, desktop=desktop)
        super().tearDown()
        for key, value in self.old.items():
            if value is None:
                self.reg("delete", key, "/v", "LogPixels", "/f")
            else:
                self.reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(value), "/f")

    def test_the_window_is_sized_centred_and_limited_for_the_dpi(self):
        # On a 2560 by 1600 screen of its own (a desktop per case, so that no
        # earlier DPI lingers). 192 DPI asks for 2480 by 1700: the window takes
        # the work area's height and sits at its top edge.
        cases = [
            (96, (660, 375, 1240, 850), (440, 480)),
            (144, (350, 162, 1860, 1275), (660, 720)),
            (192, (40, 0, 2480, 1600), (880, 960)),
        ]
        for dpi, rect, minimum in cases:
            with self.subTest(dpi=dpi):
                desktop = "dpi%d" % dpi
                self.cases.append(desktop)
                self.set_dpi(dpi)
                run = Run(script=[{"do": "sleep", "ms": 60000}], desktop=desktop + ",2560x1600")
                run.wait_for("scriptStart")
                placed = probe("place", WINDOW_CLASS, desktop=desktop)
                probe("close", WINDOW_CLASS, desktop=desktop)
                self.assertEqual(run.wait(), 0)
                self.assertEqual(len(placed), 1, placed)
                got = placed[0]
                self.assertEqual(got["work"], [0, 0, 2560, 1600])
                self.assertEqual((got["dpi"], got["x"], got["y"], got["width"], got["height"]), (dpi, *rect))
                self.assertTrue(got["answered"])
                self.assertEqual((got["minWidth"], got["minHeight"]), minimum)
                # The view fills the client area: the whole window but its frame.
                bounds = run.entries("bounds")[-1]
                self.assertEqual((bounds["left"], bounds["top"]), (0, 0))
                self.assertLess(bounds["right"], rect[2])
                self.assertGreater(bounds["right"], rect[2] - mul_div(40, dpi))
                self.assertLess(bounds["bottom"], rect[3])
                self.assertGreater(bounds["bottom"], rect[3] - mul_div(80, dpi))
