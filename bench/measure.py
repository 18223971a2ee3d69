#!/usr/bin/env python3
"""Measures one section of the benchmark and writes its figures as JSON (bench/data/).

Run by bench/run, which builds what this needs first; bench/report.py makes bench/results.md
from the data of every section. Every run is one call of the spawn helper (spawn.cpp), which
forks, execs and times the command and reads its rusage from wait4. The commands of one
comparison take turns within every round, in an order that rotates from round to round, so
that a disturbance from the rest of the machine falls on all of them. Times are given in
milliseconds, peak memory in KiB.
"""

import argparse
import json
import os
import pty
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

DELAYS = [0.1, 0.5, 2.0]
FUZZERS = ["seconds_fuzzer", "terminal_keys_fuzzer", "console_keys_fuzzer"]


class Spawner:
    def __init__(self, helper, env=None):
        self.helper = helper
        self.env = env

    def run(self, argv, stdin="null", ctty=False, key_at=None, timeout=60, options=()):
        command = [self.helper, "--stdin", stdin, *options]
        if ctty:
            command.append("--ctty")
        if key_at is not None:
            command += ["--key-at", f"{key_at:.6f}"]
        command += ["--"] + argv
        out = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                             env=self.env, check=True).stdout.split()
        return {
            "wall": float(out[0]),
            "cpu": float(out[1]),
            "rss": int(out[2]),
            "status": int(out[3]),
            "latency": float(out[4]),
        }


def median(values):
    return statistics.median(values) if values else float("nan")


def summary(runs, keys):
    """The median and the maximum of each figure over the runs, as <key>_median_ms and
    <key>_max_ms (seconds given in milliseconds), or _kib for the peak resident size."""
    figures = {}
    for key in keys:
        values = [r[key] for r in runs]
        unit, scale = ("kib", 1) if key == "rss" else ("ms", 1000)
        figures[f"{key}_median_{unit}"] = round(median(values) * scale, 3)
        figures[f"{key}_max_{unit}"] = round(max(values) * scale, 3)
    return figures


def latency_summary(samples):
    """The key rows of a section: per command the keys typed and their latencies (ms)."""
    rows = []
    for label, pairs in samples.items():
        latencies = [latency * 1000 for _, latency in pairs]
        rows.append({"command": label, "keys": len(latencies),
                     "min_ms": round(min(latencies), 3),
                     "mean_ms": round(statistics.mean(latencies), 3),
                     "median_ms": round(median(latencies), 3), "max_ms": round(max(latencies), 3)})
    return rows


def key_samples(samples):
    """Each key's moment (s into the wait) and latency (ms), for the plot."""
    return {label: [[round(at, 4), round(latency * 1000, 3)] for at, latency in pairs]
            for label, pairs in samples.items()}


def rotated(items, turn):
    turn %= len(items)
    return items[turn:] + items[:turn]


class Bench:
    def __init__(self, args):
        self.args = args
        self.spawn = Spawner(args.spawn)
        self.problems = []  # runs that ended with an unexpected status
        self.rng = random.Random(args.seed)

    def check(self, label, result, statuses):
        if result["status"] not in statuses:
            self.problems.append(f"{label}: status {result['status']}, expected {statuses}")

    # --- waits ----------------------------------------------------------------------------

    def wait_commands(self):
        snoozlet, bash = self.args.snoozlet, self.args.bash
        read = "read -t {d} -n 1 -s"
        return [
            ("snoozlet", "no terminal", lambda d: self.spawn.run([snoozlet, f"{d:g}"]), {0}),
            ("snoozlet", "pty (controlling terminal)",
             lambda d: self.spawn.run([snoozlet, f"{d:g}"], ctty=True), {0}),
            ("sleep", "no terminal", lambda d: self.spawn.run([self.args.sleep, f"{d:g}"]), {0}),
            ("bash read -t", "stdin a silent pipe",
             lambda d: self.spawn.run([bash, "-c", read.format(d=f"{d:g}")], stdin="pipe"),
             set(range(129, 256))),
            ("bash read -t", "stdin the pty (controlling terminal)",
             lambda d: self.spawn.run([bash, "-c", read.format(d=f"{d:g}")], stdin="pty",
                                      ctty=True),
             set(range(129, 256))),
        ]

    def waits(self):
        commands = self.wait_commands()
        results = {(i, d): [] for i in range(len(commands)) for d in DELAYS}
        for turn in range(self.args.runs):
            for delay in DELAYS:
                for i in rotated(list(range(len(commands))), turn):
                    name, condition, run, statuses = commands[i]
                    result = run(delay)
                    self.check(f"{name} {delay:g} ({condition})", result, statuses)
                    results[(i, delay)].append(result)
            print(f"  waits: round {turn + 1}/{self.args.runs}", file=sys.stderr)
        rows = []
        for (i, delay), runs in results.items():
            name, condition, _, _ = commands[i]
            with_overshoot = [dict(r, overshoot=r["wall"] - delay) for r in runs]
            rows.append({"command": name, "condition": condition, "delay_s": delay,
                         "runs": len(runs), **summary(with_overshoot, ["overshoot", "cpu", "rss"])})
        return rows

    # --- start-up -------------------------------------------------------------------------

    def startup(self):
        commands = [("snoozlet /?", [self.args.snoozlet, "/?"], {3}),
                    ("sleep 0", [self.args.sleep, "0"], {0})]
        for label, path in self.args.variant:
            commands.append((f"{label} /?", [path, "/?"], {3}))
        results = {c[0]: [] for c in commands}
        for turn in range(self.args.startup_runs):
            for label, argv, statuses in rotated(commands, turn):
                result = self.spawn.run(argv)
                self.check(label, result, statuses)
                results[label].append(result)
        rows = []
        for label, _, _ in commands:
            runs = results[label]
            rows.append({"command": label, "runs": len(runs),
                         **summary(runs, ["wall", "cpu", "rss"])})
        return rows

    # --- key to exit ----------------------------------------------------------------------

    def key_latency(self):
        wait = 5.0
        snoozlet = ("snoozlet 5", [self.args.snoozlet, "5"], {"ctty": True}, {1})
        read = ("bash read -t 5", [self.args.bash, "-c", "read -t 5 -n 1 -s"],
                {"ctty": True, "stdin": "pty"}, {0})
        samples = {"snoozlet 5": [], "bash read -t 5": []}
        plan = [snoozlet] * self.args.key_runs + [read] * max(3, self.args.key_runs // 4)
        self.rng.shuffle(plan)
        for n, (label, argv, options, statuses) in enumerate(plan):
            key_at = self.rng.uniform(0.5, wait - 0.5)
            result = self.spawn.run(argv, key_at=key_at, **options)
            self.check(f"{label}, key at {key_at:.3f} s", result, statuses)
            samples[label].append((key_at, result["latency"]))
            if (n + 1) % 10 == 0:
                print(f"  keys: {n + 1}/{len(plan)}", file=sys.stderr)
        return samples

    # --- crowds ---------------------------------------------------------------------------

    def crowds(self):
        """A wait's end and Ctrl+C beside crowds of idle processes, against sleep in the same
        rounds; alone, and as two waits sharing the terminal (the later one joins the earlier,
        walking /proc once), each beside the same script with sleep in the measured wait's
        place. One row a crowd: the median of each command, in ms past the requested time or from
        the key to the end, named by the command's label (the columns of the page's table)."""
        snoozlet, sleep = self.args.snoozlet, self.args.sleep
        joined = "(sleep 0.3; exec \"$0\" 1.5) & exec \"$1\" "
        joining = "\"$0\" 2 & sleep 0.3; exec \"$1\" 1"
        commands = [  # label, argv, seconds asked, key at, expected statuses
            ("alone", [snoozlet, "1"], 1, None, {0}),
            ("sleep", [sleep, "1"], 1, None, {0}),
            ("alone, Ctrl+C", [snoozlet, "5"], None, 0.8, {130}),
            ("joined", ["/bin/sh", "-c", joined + "1", snoozlet, snoozlet], 1, None, {0}),
            ("joined, sleep", ["/bin/sh", "-c", joined + "1", snoozlet, sleep], 1, None, {0}),
            ("joined, Ctrl+C", ["/bin/sh", "-c", joined + "5", snoozlet, snoozlet], None, 0.8,
             {130}),
            ("joined, Ctrl+C, sleep", ["/bin/sh", "-c", joined + "5", snoozlet, sleep], None, 0.8,
             {130}),
            ("joining", ["/bin/sh", "-c", joining, snoozlet, snoozlet], 1.3, None, {0}),
            ("joining, sleep", ["/bin/sh", "-c", joining, snoozlet, sleep], 1.3, None, {0}),
        ]
        crowds = [("none", 0, 0), ("5,000 in other sessions", 5000, 0),
                  ("25,000 in other sessions", 25000, 0), ("10,000 in the wait's own session", 0, 10000)]
        rows = []
        for name, others, own in crowds:
            keeper = None
            if others:
                keeper = subprocess.Popen([self.args.spawn, "--idle-sessions", str(others)],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                keeper.stdout.readline()
            figures = {label: [] for label, *_ in commands}
            try:
                for turn in range(self.args.crowd_runs):
                    for label, argv, seconds, key_at, statuses in rotated(commands, turn):
                        options = ["--crowd", str(own)] if own else []
                        if key_at is not None:
                            options += ["--key", "3"]
                        result = self.spawn.run(argv, ctty=True, key_at=key_at,
                                                options=options)
                        self.check(f"{label} ({name})", result, statuses)
                        figures[label].append(result["latency"] if key_at is not None
                                              else result["wall"] - seconds)
                    print(f"  crowds: {name}, round {turn + 1}/{self.args.crowd_runs}",
                          file=sys.stderr)
            finally:
                if keeper:
                    keeper.stdin.close()
                    keeper.wait()
            rows.append({"crowd": name,
                         **{label: round(median(v) * 1000, 3) for label, v in figures.items()}})
        return rows

    # --- Wine -----------------------------------------------------------------------------

    def wine(self):
        """Start-up and waits of each Windows build under Wine, started two ways.

        From Linux, as the Wine tests start it (wine64 starts a 32-bit program through a 64-bit
        start.exe, a second process); and from a Windows process, the 64-bit TypeKeys test
        helper in a console, as cmd.exe starts it for a batch script (CreateProcess to the end,
        timed by the helper itself). Then the key to exit of each build started from Linux on a
        pseudo-terminal, beside the Linux build's in the same rounds. Returns the wall times by
        (arch, way, argument), the key samples by label and, for a build that Wine cannot start
        here, the reason instead."""
        run = self.args.run_under_wine
        # One wineserver for all runs, as an interactive session has: no run pays its start. It
        # ends by itself half a minute after the last run.
        subprocess.run([run, "--server", "-p30"], check=False)
        builds, not_run = {}, {}
        for arch, exe in self.args.windows_exe:
            print(f"  wine: preparing {arch}", file=sys.stderr)
            first = self.spawn.run([run, exe, "/?"], timeout=600)  # makes the prefix if need be
            if first["status"] != 3:
                not_run[arch] = f"`snoozlet.exe /?` ended with status {first['status']}" + (
                    " (Wine runs it only with its i386 DLLs: SNOOZLET_WINE_I386_DLLS)"
                    if arch == "i686" else "")
                continue
            builds[arch] = exe
            for _ in range(3):
                self.spawn.run([run, exe, "0"])
        ways = {
            FROM_LINUX: lambda exe, argument: self.spawn.run([run, exe, argument]),
            FROM_WINDOWS: lambda exe, argument: run_in_console(
                [run, self.args.windows_parent, "--", windows_path(exe), argument]),
        }
        walls = {}

        def measure(commands, rounds, label):
            commands = [(arch, way, a) for arch in builds for way, a in commands]
            for command in commands:
                walls.setdefault(command, [])
            for turn in range(rounds):
                for arch, way, argument in rotated(commands, turn):
                    result = ways[way](builds[arch], argument)
                    self.check(f"{arch} snoozlet.exe {argument} under Wine, {way}", result,
                               {3} if argument == "/?" else {0})
                    walls[(arch, way, argument)].append(result["wall"])
                print(f"  wine {label}: round {turn + 1}/{rounds}", file=sys.stderr)

        if builds:
            measure([(FROM_LINUX, "/?"), (FROM_LINUX, "0"), (FROM_WINDOWS, "0")],
                    self.args.wine_startup_runs, "start-up")
            # Start-up again beside the waits, so that the base they are measured from has
            # seen the same moments of the machine.
            measure([(FROM_WINDOWS, a) for a in ["0"] + [f"{d:g}" for d in DELAYS]],
                    self.args.wine_runs, "waits")
        return walls, not_run, self.wine_key_latency(builds) if builds else {}

    def wine_key_latency(self, builds):
        """One key typed on the pseudo-terminal that wine64 was started on, as a user types at a
        Linux terminal: Wine's console host reads the terminal once the command first peeks at
        its input, so the key is typed once the terminal is out of canonical mode and echo, as
        for the Linux build, which takes its turn in the same rounds."""
        wait = 5.0
        run = self.args.run_under_wine
        commands = [(f"{arch} snoozlet.exe 5 under Wine", [run, exe, "5"])
                    for arch, exe in builds.items()]
        commands.append(("snoozlet 5 (Linux)", [self.args.snoozlet, "5"]))
        samples = {label: [] for label, _ in commands}
        for turn in range(self.args.wine_key_runs):
            for label, argv in rotated(commands, turn):
                key_at = self.rng.uniform(0.5, wait - 0.5)
                result = self.spawn.run(argv, stdin="pty", ctty=True, key_at=key_at)
                self.check(f"{label}, key at {key_at:.3f} s", result, {1})
                samples[label].append((key_at, result["latency"]))
            print(f"  wine keys: round {turn + 1}/{self.args.wine_key_runs}", file=sys.stderr)
        return samples


FROM_LINUX = "from Linux (wine64)"
FROM_WINDOWS = "from a Windows process"


def windows_path(path):
    """The path as Wine's Windows programs see it: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_in_console(argv, timeout=60):
    """Runs the TypeKeys helper (argv) on a pseudo-terminal of its own, which makes Wine give
    it a console, and returns the status and run time of the command it started."""
    master, slave = pty.openpty()
    terminal = os.ttyname(slave)

    def become_session_leader():
        os.setsid()
        os.close(os.open(terminal, os.O_RDWR))  # the controlling terminal

    try:
        out = subprocess.run(argv, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             preexec_fn=become_session_leader, timeout=timeout,
                             check=True).stdout.decode()
    finally:
        os.close(master)
        os.close(slave)
    report = dict(line.rstrip("\r").partition(" ")[::2] for line in out.splitlines())
    return {"status": int(report["status"]), "wall": int(report["elapsed-ms"]) / 1000}


def load_average():
    return [round(load, 2) for load in os.getloadavg()]


def waits_section(bench):
    return {"rows": bench.waits()}


def startup_section(bench):
    sizes = [{"program": label, "bytes": os.path.getsize(path)} for label, path in bench.args.size]
    return {"rows": bench.startup(), "sizes": sizes}


def keys_section(bench):
    samples = bench.key_latency()
    return {"rows": latency_summary(samples), "samples": key_samples(samples)}


def crowds_section(bench):
    return {"rows": bench.crowds()}


def wine_section(bench):
    args = bench.args
    if not (args.run_under_wine and args.windows_exe and args.windows_parent):
        return {"not_measured": "no Windows build or no Wine on this machine (the Wine tests' "
                                "`run-under-wine` is missing from build/default)"}
    walls, not_run, samples = bench.wine()
    rows = [{"build": arch, "started": way, "argument": argument, "runs": len(values),
             "median_ms": round(median(values) * 1000, 3), "max_ms": round(max(values) * 1000, 3)}
            for (arch, way, argument), values in walls.items()]
    return {"walls": rows, "not_run": not_run, "keys": latency_summary(samples),
            "samples": key_samples(samples)}


def fuzz_section(bench):
    """The libFuzzer targets as ctest --preset fuzz runs them, made longer for the while."""
    seconds = bench.args.fuzz_seconds
    if seconds <= 0:
        return {"seconds": seconds, "not_run": f"--fuzz-seconds {seconds}"}
    if not shutil.which("clang++"):
        return {"seconds": seconds, "not_run": "no clang++ on this machine"}
    logs = bench.args.fuzz_logs
    rows = []
    try:
        subprocess.run(["cmake", "--preset", "fuzz", f"-DSNOOZLET_FUZZ_SECONDS={seconds}"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "fuzz"], check=True,
                       stdout=subprocess.DEVNULL)
        for fuzzer in FUZZERS:
            print(f"  fuzzing {fuzzer}", file=sys.stderr)
            rows.append(fuzz_run(fuzzer, os.path.join(logs, f"{fuzzer}.log"), bench))
    finally:  # back to the short CI length, whatever happens
        subprocess.run(["cmake", "--preset", "fuzz", "-USNOOZLET_FUZZ_SECONDS"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {"seconds": seconds, "rows": rows}


def fuzz_run(fuzzer, log, bench):
    os.makedirs(os.path.dirname(log), exist_ok=True)
    with open(log, "w") as out:
        passed = subprocess.run(["ctest", "--preset", "fuzz", "-R", f"^fuzz\\.{fuzzer}$", "-V"],
                                stdout=out, stderr=subprocess.STDOUT).returncode == 0
    with open(log) as text:
        lines = text.read()
    if not passed:
        bench.problems.append(f"{fuzzer}: failed (see {log})")

    def last(pattern):
        found = re.findall(pattern, lines)
        return int(found[-1]) if found else None

    return {"target": fuzzer, "runs": last(r"stat::number_of_executed_units: *(\d+)"),
            "per_second": last(r"stat::average_exec_per_sec: *(\d+)"),
            "edges": last(r"cov: (\d+)"), "result": "passed" if passed else f"FAILED (see {log})"}


SECTIONS = {"waits": waits_section, "startup": startup_section, "keys": keys_section,
            "crowds": crowds_section, "wine": wine_section, "fuzz": fuzz_section}


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("section", choices=SECTIONS)
    parser.add_argument("--out", required=True, help="the section's JSON file")
    parser.add_argument("--by", default="bench/run", help="how the run was started")
    parser.add_argument("--notes", default="", help="what was measured, for the page")
    parser.add_argument("--spawn", required=True)
    parser.add_argument("--snoozlet", required=True)
    parser.add_argument("--sleep", default=shutil.which("sleep"))
    parser.add_argument("--bash", default=shutil.which("bash"))
    parser.add_argument("--variant", nargs=2, action="append", default=[],
                        metavar=("LABEL", "PATH"), help="another build, for the start-up rows")
    parser.add_argument("--size", nargs=2, action="append", default=[],
                        metavar=("LABEL", "PATH"), help="a Linux program whose size is given")
    parser.add_argument("--run-under-wine", help="the Wine tests' launcher (build/default)")
    parser.add_argument("--windows-exe", nargs=2, action="append", default=[],
                        metavar=("ARCH", "PATH"), help="a Windows build's snoozlet.exe")
    parser.add_argument("--windows-parent", help="the 64-bit TypeKeys.exe test helper")
    parser.add_argument("--fuzz-seconds", type=int, default=300)
    parser.add_argument("--fuzz-logs", default="build/bench", help="folder of the fuzzers' logs")
    for name, default in [("runs", 15), ("crowd-runs", 5), ("startup-runs", 200),
                          ("key-runs", 30), ("wine-runs", 8), ("wine-startup-runs", 40),
                          ("wine-key-runs", 20), ("seed", None)]:
        parser.add_argument(f"--{name}", type=int, default=default)
    return parser.parse_args()


def main():
    args = parse_args()
    bench = Bench(args)
    load_before, started = load_average(), time.time()
    print(args.section, file=sys.stderr)
    figures = SECTIONS[args.section](bench)
    data = {"measured": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(started)),
            "by": args.by, "minutes": round((time.time() - started) / 60, 1),
            "cores": os.cpu_count(), "load_before": load_before, "load_after": load_average()}
    if args.notes:
        data["notes"] = args.notes
    data.update(figures)
    data["problems"] = bench.problems
    write_json(args.out, data)
    return 1 if bench.problems else 0


def write_json(path, data):
    """One figure a line, to read and to fill in by hand; a list of numbers on one line."""
    text = json.dumps(data, indent=1, ensure_ascii=False)
    text = re.sub(r"\[\s+([-0-9.e]+(?:,\s+[-0-9.e]+)*)\s+\]",
                  lambda m: "[" + re.sub(r",\s+", ", ", m.group(1)) + "]", text)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as out:
        out.write(text + "\n")


if __name__ == "__main__":
    sys.exit(main())
