#!/usr/bin/env python3
"""Starts the program on the current X display, lets the page settle, saves
the whole screen as a PNG and closes the program again.

    python3 screenshot.py --program-folder DIR --out shot.png [--wait 4]

The program runs with private data, config, cache and runtime folders, so a
picture never depends on (or disturbs) the data of a real installation.
Uses `xwd` (Debian package x11-apps) when it is installed, else Xlib directly.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402


def grab():
    if shutil.which("xwd"):
        dump = subprocess.run(["xwd", "-root", "-silent"], stdout=subprocess.PIPE, check=True, timeout=30).stdout
        return x11.xwd_to_rgb(dump)
    with x11.Display() as d:
        return d.capture_root()


def capture(out, patience):
    # On a busy machine the page can still be drawing after the wait: take
    # the picture once two looks two seconds apart agree on something drawn.
    end = time.monotonic() + patience
    previous = None
    while True:
        width, height, rgb = grab()
        drawn = len(set(rgb[i:i + 3] for i in range(0, len(rgb), 3 * 97))) > 1
        if (drawn and rgb == previous) or time.monotonic() > end:
            break
        previous = rgb
        time.sleep(2.0)
    x11.write_png(out, width, height, rgb)
    return width, height


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program-folder", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--wait", type=float, default=4.0, help="seconds to let the page load")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("DISPLAY is not set")
    program = os.path.join(os.path.abspath(args.program_folder), "billing")
    root = tempfile.mkdtemp(prefix="billing-shot-")
    env = dict(os.environ, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    for var, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700)
        env[var] = path
    env.pop("WAYLAND_DISPLAY", None)
    bus = None
    if not env.get("DBUS_SESSION_BUS_ADDRESS") and shutil.which("dbus-daemon"):
        # Without a session bus D-Bus would autolaunch one that outlives us.
        address = "unix:path=" + os.path.join(root, "bus")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address],
                               env=env, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(os.path.join(root, "bus")):
                break
            time.sleep(0.05)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
    proc = subprocess.Popen([program], env=env, cwd=root, start_new_session=True, stdin=subprocess.DEVNULL)
    try:
        time.sleep(args.wait)
        if proc.poll() is not None:
            sys.exit("the program ended early with exit code %s" % proc.returncode)
        width, height = capture(args.out, patience=30.0)
        print("saved %s (%dx%d)" % (args.out, width, height))
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(5)
        if bus is not None:
            os.killpg(bus.pid, signal.SIGTERM)
            bus.wait(5)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
