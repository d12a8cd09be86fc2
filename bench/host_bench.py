#!/usr/bin/env python3
"""The billing host against a bare WebKitGTK window showing the same page.

    python3 bench/host_bench.py [--build build/linux] [--rounds 20] [--paired 5]

Starts one private X server and session bus, then runs the billing host
(build/linux/bench-host/billing, whose bundle is the app's page plus
bench_probe.js) and bench_bare_webkit (the same page from a folder) one
after the other, alternating which goes first, for the given number of
rounds after one warm-up round each. Both keep their profile between rounds,
as an installed program does between days. Prints per-program medians with
the spread (10th-90th percentile over rounds) and the host/bare ratios of:
  - start to the page's load event (process spawn to loadEventStart), and
    the CPU time the program and its children used until then (less
    disturbed by other work on the machine than the wall-clock time);
  - bridge round trip (1,000 per round, timed in groups of 50 because the
    page's clock ticks in milliseconds: the median group, the fastest tenth,
    which other work on the machine disturbs least, and the mean), against
    the bare program's plain script message with a reply;
  - one 30 MB request page -> host and its reply;
  - RSS and PSS of the program and all its child processes 5 s after load;
then --paired runs (5 by default) of both programs side by side, taking
200 ms turns at round trips by the wall clock: each host turn against the
mean of the bare turns just before and after it. The rounds above run the
programs minutes apart, and this machine's speed drifts between them by
more than the difference being measured; turns a fifth of a second apart
share that drift.
--verbose adds each round's start-up marks ("TRACE step microseconds" lines
on a program's stderr): the bare program always prints them, the host only
when built with such lines added for profiling.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))


def free_display():
    for number in range(120, 170):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    sys.exit("no free X display number")


def start_xserver():
    display = free_display()
    proc = subprocess.Popen(["Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1600x1200x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket_path = "/tmp/.X11-unix/X" + display[1:]
    for _ in range(100):
        if os.path.exists(socket_path):
            return proc, display
        time.sleep(0.05)
    proc.kill()
    sys.exit("Xvfb did not start")


def process_tree(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    tree, frontier = [root], [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in tree:
                tree.append(pid)
                frontier.append(pid)
    return tree


def cpu_ms(root):
    """CPU time (user + system) of the process and its descendants so far,
    including children they have already reaped."""
    ticks = 0
    for pid in process_tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += sum(int(x) for x in fields[11:15])  # utime stime cutime cstime
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def memory_kb(root):
    """(RSS, PSS) in KiB summed over the process and its descendants, and the
    PSS of each kind of process."""
    rss = pss = 0
    kinds = {}
    for pid in process_tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                values = dict(line.split(":", 1) for line in f if ":" in line and not line.startswith(" "))
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        r = int(values.get("Rss", "0 kB").split()[0])
        p = int(values.get("Pss", "0 kB").split()[0])
        rss += r
        pss += p
        kinds[name] = kinds.get(name, 0) + p
    return rss, pss, kinds


class Program:
    def __init__(self, name, argv, root, display, bus, reports_from_links):
        self.name = name
        self.argv = argv
        self.root = root
        self.reports_from_links = reports_from_links
        self.record = os.path.join(root, "recorded.txt")
        for sub in ("home", "data/applications", "config", "cache", "runtime"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        os.chmod(os.path.join(root, "runtime"), 0o700)
        recorder = os.path.join(root, "record.sh")
        with open(recorder, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.record)
        os.chmod(recorder, 0o755)
        with open(os.path.join(root, "data/applications/bench-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Bench recorder\nNoDisplay=true\n"
                    "Exec=%s %%u\nMimeType=x-scheme-handler/tel;\n" % recorder)
        with open(os.path.join(root, "config/mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/tel=bench-recorder.desktop\n")
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
        self.env.update({
            "HOME": os.path.join(root, "home"), "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"), "DISPLAY": display, "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1", "DBUS_SESSION_BUS_ADDRESS": bus,
        })

    def reports(self, stdout_path):
        lines = []
        if self.reports_from_links:
            try:
                with open(self.record) as f:
                    for line in f:
                        if line.startswith("tel:bench."):
                            lines.append(urllib.parse.unquote(line.strip()[len("tel:bench."):]))
            except FileNotFoundError:
                pass
        else:
            with open(stdout_path) as f:
                lines = [line for line in f if line.startswith("{")]
        out = []
        for line in lines:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
        return out

    def wait_report(self, kind, stdout_path, proc, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for rep in self.reports(stdout_path):
                if rep.get("kind") == kind:
                    return rep
            if proc.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError("%s: no %r report (exit %s)" % (self.name, kind, proc.poll()))

    def start(self):
        if os.path.exists(self.record):
            os.remove(self.record)
        self.stdout_path = os.path.join(self.root, "stdout.txt")
        with open(self.stdout_path, "w") as out, open(os.path.join(self.root, "stderr.txt"), "w") as err:
            self.spawned = time.time()
            return subprocess.Popen(self.argv, env=self.env, cwd=self.root, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL, start_new_session=True)

    @staticmethod
    def stop(proc):
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(5)
        time.sleep(0.3)  # let the sandbox helpers go before the next start

    def run_once(self):
        proc = self.start()
        stdout_path, spawned = self.stdout_path, self.spawned
        try:
            load = self.wait_report("load", stdout_path, proc, 60)
            cpu = cpu_ms(proc.pid)
            time.sleep(5.0)  # the first picture is drawn; the page measures from 6 s on
            rss, pss, kinds = memory_kb(proc.pid)
            done = self.wait_report("done", stdout_path, proc, 180)
        finally:
            self.stop(proc)
        marks = []
        try:
            # Start-up marks the program may print on stderr ("TRACE step microseconds").
            with open(os.path.join(self.root, "stderr.txt")) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 3 and parts[0] == "TRACE":
                        marks.append((parts[1], int(parts[2]) / 1000.0 - spawned * 1000.0))
        except (OSError, ValueError):
            pass
        return {"marks": marks, "start": load["loadAt"] - spawned * 1000.0, "cpu": cpu,
                "origin": load["timeOrigin"] - spawned * 1000.0, "rss": rss / 1024.0, "pss": pss / 1024.0,
                "kinds": kinds, "roundTrip": done["roundTrip"]["median"], "roundTripFast": done["roundTrip"]["p10"],
                "roundTripMean": done["roundTrip"]["overallMean"],
                "roundTripEvent": (done.get("roundTripEvent") or {}).get("median"),
                "large": done["large"]["ms"]}


def run_paired(host, bare):
    """Both programs side by side, taking turns by the wall clock (see the
    probe). Returns the ratio of each host slot to the mean of the bare
    program's slots just before and after it, and the slots' means, counting
    only the time both were in their turn-taking phase."""
    procs = []
    try:
        procs.append(host.start())
        procs.append(bare.start())
        slots = [{s["slot"]: s["ms"] for s in p.wait_report("paired", p.stdout_path, proc, 240)["slots"]}
                 for p, proc in zip((host, bare), procs)]
    finally:
        for proc in procs:
            Program.stop(proc)
    first = max(min(s) for s in slots)
    last = min(max(s) for s in slots)
    h, b = [{k: v for k, v in s.items() if first <= k <= last} for s in slots]
    ratios = [ms / ((b[k - 1] + b[k + 1]) / 2) for k, ms in sorted(h.items()) if k - 1 in b and k + 1 in b]
    return ratios, list(h.values()), list(b.values())


def spread(values):
    s = sorted(values)
    at = lambda q: s[min(len(s) - 1, int(q * len(s)))]  # noqa: E731
    return statistics.median(s), at(0.1), at(0.9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "linux"))
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--paired", type=int, default=5,
                        help="runs of both programs side by side, taking turns at round trips")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    parser.add_argument("--verbose", action="store_true", help="per round: where the start-up time went")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    host = os.path.join(build, "bench-host", "billing")
    bare = os.path.join(build, "bin", "bench_bare_webkit")
    page = os.path.join(build, "bench-host", "page")
    for path in (host, bare, page):
        if not os.path.exists(path):
            sys.exit("%s is missing: cmake --build --preset linux --target billing-bench bench_bare_webkit" % path)

    root = tempfile.mkdtemp(prefix="host-bench-")
    xserver, display = start_xserver()
    bus_path = os.path.join(root, "bus")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus_path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    for _ in range(100):
        if os.path.exists(bus_path):
            break
        time.sleep(0.05)
    try:
        programs = [
            Program("host", [host], os.path.join(root, "host"), display, "unix:path=" + bus_path, True),
            Program("bare", [bare, page], os.path.join(root, "bare"), display, "unix:path=" + bus_path, False),
        ]
        results = {p.name: [] for p in programs}
        for round_number in range(args.rounds + 1):
            order = programs if round_number % 2 == 0 else programs[::-1]
            for program in order:
                figures = program.run_once()
                if round_number > 0:  # the first round only warms caches and profiles
                    results[program.name].append(figures)
            if round_number > 0:
                h, b = results["host"][-1], results["bare"][-1]
                print("round %2d: start host %6.1f ms bare %6.1f ms (%.3fx)   round trip host %.3f ms bare %.3f ms"
                      % (round_number, h["start"], b["start"], h["start"] / b["start"], h["roundTrip"], b["roundTrip"]),
                      flush=True)
                if args.verbose:
                    for name, r in (("host", h), ("bare", b)):
                        marks = " ".join("%s %+.0f" % (step, at) for step, at in r["marks"])
                        print("    %s: %s, page time origin %+.0f, load event %+.0f ms"
                              % (name, marks, r["origin"], r["start"]))
        paired_ratios, paired_host, paired_bare = [], [], []
        for run in range(args.paired):
            ratios, h, b = run_paired(*programs)
            paired_ratios += ratios
            paired_host += h
            paired_bare += b
            if ratios:
                print("paired run %d: %d pairs of turns, host/bare median %.3f" % (run + 1, len(ratios),
                                                                                  statistics.median(ratios)),
                      flush=True)
    finally:
        os.killpg(bus.pid, signal.SIGTERM)
        bus.wait(5)
        xserver.terminate()
        xserver.wait(5)
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)

    print()
    print("%d rounds and %d paired runs, medians with the 10th-90th percentile spread over rounds (paired: over"
          " pairs of turns)" % (args.rounds, args.paired))
    rows = [
        ("start to load event, ms", "start", "start"),
        ("CPU time to load event, ms (program + children)", "cpu", "cpu"),
        ("bridge round trip, ms (bare: script message with reply)", "roundTrip", "roundTrip"),
        ("bridge round trip, ms (bare: script message, reply as a call)", "roundTrip", "roundTripEvent"),
        ("bridge round trip, fastest tenth of groups, ms (bare: with reply)", "roundTripFast", "roundTripFast"),
        ("bridge round trip, mean of all 1,000, ms (bare: with reply)", "roundTripMean", "roundTripMean"),
        ("30 MB request and reply, ms", "large", "large"),
        ("RSS after load, MiB (program + children)", "rss", "rss"),
        ("PSS after load, MiB (program + children)", "pss", "pss"),
    ]
    for label, host_key, bare_key in rows if args.rounds > 0 else []:
        hv = [r[host_key] for r in results["host"]]
        bv = [r[bare_key] for r in results["bare"]]
        ratios = [h / b for h, b in zip(hv, bv)]
        hm, hl, hh = spread(hv)
        bm, bl, bh = spread(bv)
        rm, rl, rh = spread(ratios)
        print("%-62s host %8.2f [%8.2f..%8.2f]  bare %8.2f [%8.2f..%8.2f]  ratio %.3f [%.3f..%.3f]"
              % (label, hm, hl, hh, bm, bl, bh, rm, rl, rh))
    if paired_ratios:
        hm, hl, hh = spread(paired_host)
        bm, bl, bh = spread(paired_bare)
        rm, rl, rh = spread(paired_ratios)
        print("%-62s host %8.3f [%8.3f..%8.3f]  bare %8.3f [%8.3f..%8.3f]  ratio %.3f [%.3f..%.3f]"
              % ("bridge round trip side by side, ms (%d pairs of %d ms turns)" % (len(paired_ratios), 200),
                 hm, hl, hh, bm, bl, bh, rm, rl, rh))
    for name in ("host", "bare") if args.rounds > 0 else []:
        kinds = {}
        for r in results[name]:
            for kind, kb in r["kinds"].items():
                kinds.setdefault(kind, []).append(kb / 1024.0)
        print("PSS by process, %s: %s" % (name, ", ".join("%s %.1f MiB" % (k, statistics.median(v))
                                                         for k, v in sorted(kinds.items()))))


if __name__ == "__main__":
    main()
