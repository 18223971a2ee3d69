#!/usr/bin/env python3
"""Measures snoozlet against GNU sleep and bash's read -t, side by side, and writes the table.

Run by bench/run, which builds what this needs first. Every run is one call of the spawn
helper (spawn.cpp), which forks, execs and times the command and reads its rusage from wait4.
The commands of one comparison take turns within every round, in an order that rotates from
round to round, so that a disturbance from the rest of the machine falls on all of them.
"""

import argparse
import os
import pty
import random
import shutil
import statistics
import subprocess
import sys
import time

DELAYS = [0.1, 0.5, 2.0]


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
    """The median and the maximum of each figure over the runs, as key_median and key_max."""
    figures = {}
    for key in keys:
        values = [r[key] for r in runs]
        figures[f"{key}_median"] = median(values)
        figures[f"{key}_max"] = max(values)
    return figures


def rotated(items, turn):
    turn %= len(items)
    return items[turn:] + items[:turn]


def ms(seconds):
    return f"{seconds * 1000:.2f}"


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
            rows.append({"name": name, "condition": condition, "delay": delay, "runs": len(runs),
                         **summary(with_overshoot, ["overshoot", "cpu", "rss"])})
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
            rows.append({"name": label, "runs": len(runs),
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
        place. Figures in seconds past the requested time, or from the key to the end."""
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
            rows.append({"crowd": name, **{label: median(v) for label, v in figures.items()}})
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


def overshoot_table(rows, sleep_by_delay):
    lines = [
        "| Command | Condition | Delay (s) | Overshoot median (ms) | Overshoot max (ms) "
        "| vs sleep (ms) | CPU median (ms) | CPU max (ms) | Peak RSS median (KiB) "
        "| Peak RSS max (KiB) |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for row in sorted(rows, key=lambda r: (r["delay"], r["name"] != "snoozlet", r["name"],
                                           r["condition"])):
        base = sleep_by_delay[row["delay"]]
        lines.append(
            f"| `{row['name']}` | {row['condition']} | {row['delay']:g} "
            f"| {ms(row['overshoot_median'])} | {ms(row['overshoot_max'])} "
            f"| {ms(row['overshoot_median'] - base['overshoot_median']):>s} "
            f"| {ms(row['cpu_median'])} | {ms(row['cpu_max'])} "
            f"| {row['rss_median']:.0f} | {row['rss_max']} |")
    return lines


def write_data(directory, waits, keys):
    os.makedirs(directory, exist_ok=True)
    # Overshoot per delay: one block per delay, one column pair per command.
    labels = []
    for row in waits:
        label = f"{row['name']} ({row['condition']})"
        if label not in labels:
            labels.append(label)
    with open(os.path.join(directory, "overshoot.dat"), "w") as out:
        # A header row (not a comment) that gnuplot takes the titles from.
        out.write("delay " + " ".join(f'"{l}" max' for l in labels) + "\n")
        for delay in DELAYS:
            values = []
            for label in labels:
                row = next(r for r in waits if r["delay"] == delay
                           and f"{r['name']} ({r['condition']})" == label)
                values += [row["overshoot_median"] * 1000, row["overshoot_max"] * 1000]
            out.write(f"\"{delay:g} s\" " + " ".join(f"{v:.3f}" for v in values) + "\n")
    with open(os.path.join(directory, "keys.dat"), "w") as out:
        for label, samples in keys.items():
            out.write(f"# {label}\n")
            for key_at, latency in samples:
                out.write(f"{key_at:.4f} {latency * 1000:.3f}\n")
            out.write("\n\n")


WINE_HEADING = "## The Windows builds under Wine"
WINE_TICK = 0.016  # one tick of the Windows system clock


def wine_section(walls, not_run, keys, intro):
    """The Markdown of the Wine part: its tables and its goals."""
    lines = [WINE_HEADING, ""] + intro
    if not walls and not not_run:
        return lines + ["Not measured: no Windows build or no Wine on this machine (the Wine "
                        "tests' `run-under-wine` is missing from build/default).", ""]
    lines += [
        "`snoozlet.exe` of each build run through the Wine tests' own `run-under-wine` "
        "(build/default/tests/wine: `wine64` with `WINEDEBUG=-all` in their prefix, the 32-bit "
        "build in WoW64 mode on Wine's i386 DLLs), one persistent wineserver for all runs; the "
        "builds and ways take turns within every round. *From Linux*: `bench/spawn` starts "
        "it, with no console, as the Wine tests do; `wine64` starts a 32-bit program through "
        "a 64-bit `start.exe`, a second Windows process. *From a Windows process*: the 64-bit "
        "TypeKeys test helper starts it in a console (a pseudo-terminal) with `CreateProcess` "
        "and times it to its end, as `cmd.exe` runs it for a batch script. Start-up is "
        "`snoozlet.exe 0`, which waits the timer service's shortest interval, 10 ms, run in "
        "rounds of its own and again beside the waits; overshoot over start-up = median(N) - "
        "median(0) - (N - 0.010 s), the same way.",
        "",
        "| Build | Started | Command | Runs | Wall median (ms) | Wall max (ms) "
        "| Overshoot over start-up (ms) |",
        "|---|---|---|---:|---:|---:|---:|",
    ]
    arches = []
    for arch, _, _ in walls:
        if arch not in arches:
            arches.append(arch)
    worst = {}
    for (arch, way, argument), values in walls.items():
        extra = "(start-up)" if argument == "0" else ""
        if argument not in ("/?", "0"):
            base = median(walls[(arch, way, "0")])
            over = median(values) - base - (float(argument) - 0.010)
            extra = ms(over)
            worst[arch] = max(worst.get(arch, -1e9), over)
        lines.append(f"| {arch} | {way} | `snoozlet.exe {argument}` | {len(values)} "
                     f"| {ms(median(values))} | {ms(max(values))} | {extra} |")
    for arch, reason in not_run.items():
        lines.append(f"| {arch} | | not measured: {reason} | | | | |")

    def startup(arch, way):
        return median(walls[(arch, way, "0")])

    lines += ["", "| Goal | Measured | Met |", "|---|---|---|"]
    if "i686" in arches and "x86_64" in arches:
        for way in (FROM_WINDOWS, FROM_LINUX):
            ratio = startup("i686", way) / startup("x86_64", way)
            lines.append(
                f"| i686 start-up at most 1.15 times the x86-64 build's ({way}"
                f"{'' if way == FROM_WINDOWS else ', for comparison: the second process'}) "
                f"| {ms(startup('i686', way))} ms against {ms(startup('x86_64', way))} ms: "
                f"{ratio:.2f} times | {('yes' if ratio <= 1.15 else 'NO') if way == FROM_WINDOWS else '-'} |")
    else:
        lines.append("| i686 start-up at most 1.15 times the x86-64 build's | not measured | NO |")
    for arch in arches:
        met = worst[arch] <= WINE_TICK
        lines.append(f"| {arch}: overshoot over start-up within one system tick (16 ms), "
                     f"worst median over {', '.join(f'{d:g}' for d in DELAYS)} s "
                     f"| {ms(worst[arch])} ms | {'yes' if met else 'NO'} |")
    for label, samples in keys.items():
        if samples and "Wine" in label:
            worst_key = max(s[1] for s in samples)
            lines.append(f"| `{label}`: key latency never above 255 ms | max {ms(worst_key)} ms "
                         f"| {'yes' if worst_key <= 0.255 else 'NO'} |")
    if keys:
        lines += [
            "", "### Key to exit through a pseudo-terminal", "",
            "`run-under-wine snoozlet.exe 5` started by `bench/spawn` with a pseudo-terminal as "
            "its controlling terminal and standard input, so that Wine gives it a console whose "
            "host reads that terminal; one key typed at a random moment from 0.5 s to 4.5 s "
            "after the start, once the terminal is out of canonical mode (the host reads it "
            "from the command's first poll on). The latency runs from the write of the key to "
            "`wait4`'s return, so it holds the wait for the next poll (250 ms at most) and the "
            "end of the Wine process (for the 32-bit build, of the 64-bit `start.exe` too). "
            "The Linux build took its turn in the same rounds, as in the section above. The "
            "minimum comes from a key typed just before a poll: about what the end of the "
            "process costs.",
            "",
            "| Command | Keys | Min (ms) | Mean (ms) | Median (ms) | Max (ms) |",
            "|---|---:|---:|---:|---:|---:|",
        ]
        for label, samples in keys.items():
            latencies = [s[1] for s in samples]
            lines.append(f"| `{label}` | {len(latencies)} | {ms(min(latencies))} "
                         f"| {ms(statistics.mean(latencies))} | {ms(median(latencies))} "
                         f"| {ms(max(latencies))} |")
    return lines + [""]


def startup_section(startup, sizes, intro):
    """The start-up table, and the size of each Linux program beside it."""
    lines = ["## Start-up cost", ""] + intro + [
        "| Command | Runs | Wall median (ms) | Wall max (ms) | CPU median (ms) "
        "| CPU max (ms) | Peak RSS median (KiB) | Peak RSS max (KiB) |",
        "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for row in startup:
        lines.append(f"| `{row['name']}` | {row['runs']} | {ms(row['wall_median'])} "
                     f"| {ms(row['wall_max'])} | {ms(row['cpu_median'])} | {ms(row['cpu_max'])} "
                     f"| {row['rss_median']:.0f} | {row['rss_max']} |")
    if sizes:
        lines += ["", "The Linux programs, stripped as they are packed:", "",
                  "| Program | Bytes |", "|---|---:|"]
        for label, path in sizes:
            lines.append(f"| {label} | {os.path.getsize(path)} |")
    return lines + [""]


def crowd_section(rows, intro):
    lines = ["## A wait beside crowds of processes", ""] + intro + [
        "Idle processes are added to the machine: in sessions of their own, or in the wait's "
        "own session (in a process group of their own, so that Ctrl+C does not reach them). "
        "Each command runs on a pseudo-terminal of its own that is its controlling terminal; the "
        "figures are medians over the rounds, in milliseconds past the time asked for, or from "
        "Ctrl+C to the end. *Alone*: `snoozlet 1` and `sleep 1`, and Ctrl+C typed 0.8 s into "
        "`snoozlet 5`. *Sharing*: `sh -c` starts a second wait 0.3 s after the measured one, "
        "on the same terminal; it finds the first holding the terminal and joins it, walking "
        "/proc once. *Joined* is the first wait's end (`snoozlet 1`), and Ctrl+C 0.8 s into it "
        "(`snoozlet 5`); *joining* is the second's end when it is the measured one (`snoozlet 2 "
        "& sleep 0.3; snoozlet 1`). Each sharing figure has beside it, in *sleep*, the same "
        "script with `sleep` in the measured wait's place (then nothing joins, and Ctrl+C ends "
        "`sleep` by its default action).",
        "",
        "| Processes besides the wait | `snoozlet 1` | `sleep 1` | Ctrl+C to exit "
        "| joined: end | sleep | joined: Ctrl+C to exit | sleep | joining: end | sleep |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for row in rows:
        lines.append(f"| {row['crowd']} | {ms(row['alone'])} | {ms(row['sleep'])} "
                     f"| {ms(row['alone, Ctrl+C'])} | {ms(row['joined'])} "
                     f"| {ms(row['joined, sleep'])} | {ms(row['joined, Ctrl+C'])} "
                     f"| {ms(row['joined, Ctrl+C, sleep'])} | {ms(row['joining'])} "
                     f"| {ms(row['joining, sleep'])} |")
    return lines + [""]


def load_average():
    return "/".join(f"{load:.2f}" for load in os.getloadavg())


def replace_section(text, heading_suffix, section):
    """text with its level-2 section whose heading ends in heading_suffix replaced."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines)
                 if line.startswith("## ") and line.endswith(heading_suffix))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")),
               len(lines))
    return "\n".join(lines[:start] + section + lines[end:])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--spawn", required=True)
    parser.add_argument("--snoozlet", required=True)
    parser.add_argument("--sleep", default=shutil.which("sleep"))
    parser.add_argument("--bash", default=shutil.which("bash"))
    parser.add_argument("--variant", nargs=2, action="append", default=[],
                        metavar=("LABEL", "PATH"), help="another build, for the start-up rows")
    parser.add_argument("--run-under-wine", help="the Wine tests' launcher (build/default)")
    parser.add_argument("--windows-exe", nargs=2, action="append", default=[],
                        metavar=("ARCH", "PATH"), help="a Windows build's snoozlet.exe")
    parser.add_argument("--windows-parent", help="the 64-bit TypeKeys.exe test helper")
    parser.add_argument("--size", nargs=2, action="append", default=[],
                        metavar=("LABEL", "PATH"), help="a Linux program whose size is given")
    parser.add_argument("--only-startup", action="store_true",
                        help="measure the start-up alone and replace only its section of the "
                             "Markdown")
    parser.add_argument("--only-wine", action="store_true",
                        help="measure the Windows builds alone and replace only their section "
                             "of the Markdown")
    parser.add_argument("--only-crowds", action="store_true",
                        help="measure the waits beside crowds of processes alone and replace "
                             "only their section of the Markdown")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--crowd-runs", type=int, default=5)
    parser.add_argument("--startup-runs", type=int, default=200)
    parser.add_argument("--key-runs", type=int, default=30)
    parser.add_argument("--wine-runs", type=int, default=8)
    parser.add_argument("--wine-startup-runs", type=int, default=40)
    parser.add_argument("--wine-key-runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--data", required=True, help="directory for the plot's data")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--notes", default="", help="text put under the heading")
    args = parser.parse_args()

    bench = Bench(args)
    started = time.time()

    def measure_wine():
        if args.run_under_wine and args.windows_exe and args.windows_parent:
            print("wine", file=sys.stderr)
            return bench.wine()
        return {}, {}, {}

    def replace_only(heading, section):
        """Puts one section measured on its own in place of its old one on the page."""
        if bench.problems:
            section += ["Unexpected statuses:", ""] + [f"- {p}" for p in bench.problems] + [""]
        with open(args.markdown) as current:
            text = replace_section(current.read(), heading, section)
        with open(args.markdown, "w") as out:
            out.write(text)
        print("\n".join(section))
        return 1 if bench.problems else 0

    if args.only_wine:
        wine_walls, wine_not_run, wine_keys = measure_wine()
        stamp = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
        return replace_only("under Wine", wine_section(wine_walls, wine_not_run, wine_keys, [
            f"Measured {stamp} by `bench/run --wine-only`, apart from the rest of this page.", ""]))
    if args.only_startup:
        load_before = load_average()
        startup = bench.startup()
        stamp = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
        return replace_only("Start-up cost", startup_section(startup, args.size, [
            f"Measured {stamp} by `bench/run --startup-only`, apart from the rest of this page; "
            f"load average (1, 5, 15 min) {load_before} before and {load_average()} after, "
            f"on {os.cpu_count()} cores. The commands take turns in every round.", ""]))
    if args.only_crowds:
        load_before = load_average()
        crowds = bench.crowds()
        stamp = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
        return replace_only("crowds of processes", crowd_section(crowds, [
            f"Measured {stamp} by `bench/run --crowds-only`, apart from the rest of this page; "
            f"load average (1, 5, 15 min) {load_before} before and {load_average()} after, on "
            f"{os.cpu_count()} cores, shared with whatever else ran then (the crowds made here count "
            f"in the figure after).", ""]))
    print("waits", file=sys.stderr)
    waits = bench.waits()
    print("start-up", file=sys.stderr)
    startup = bench.startup()
    print("key to exit", file=sys.stderr)
    keys = bench.key_latency()
    print("crowds", file=sys.stderr)
    crowds = bench.crowds()
    wine_walls, wine_not_run, wine_keys = measure_wine()
    elapsed = time.time() - started
    write_data(args.data, waits, keys)

    # --- the Markdown -----------------------------------------------------------------------
    sleep_by_delay = {r["delay"]: r for r in waits if r["name"] == "sleep"}
    lines = ["# SNOOZLET against sleep and read", ""]
    if args.notes:
        lines += [args.notes, ""]
    lines += [
        f"Measured {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} by `bench/run` in "
        f"{elapsed / 60:.1f} minutes; {os.cpu_count()} cores, shared with whatever else ran "
        "then, so single runs are noisy: the medians are the figures to compare, the maxima "
        "show the noise.",
        "",
        "How it is measured:",
        "",
        "- Every run is a fresh process started by `bench/spawn` (fork, exec, `wait4`): wall "
        "time from before the fork to after `wait4`, so process creation, loading and exit "
        "count for every command alike; CPU is user + system time and peak RSS is `ru_maxrss`, "
        "both from `wait4`. The launcher is a small static program, so its own image before "
        "exec (which `ru_maxrss` also covers) stays far below any command's.",
        "- Commands take turns within every round, their order rotating from round to round.",
        "- Each command runs in a session of its own, standard output and error on /dev/null. "
        "*No terminal*: no controlling terminal, standard input /dev/null: `snoozlet` then has "
        "no keyboard to poll, like `sleep`. *pty*: a pseudo-terminal is the controlling "
        "terminal, so `snoozlet` sets its mode and polls it every 250 ms, as at a real console.",
        "- `bash -c 'read -t N -n 1 -s'` cannot read /dev/null (end of input ends it at once), "
        "so it gets either a pipe whose write end stays open and silent, or the pseudo-terminal "
        "as standard input and controlling terminal (then it sets the terminal's mode too, the "
        "fairest match for `snoozlet` at a terminal). Its figures include starting bash; it "
        "ends with status 142 (timeout).",
        "",
        "## Wait overshoot, CPU time and peak memory of one wait",
        "",
        "Overshoot is wall time minus the requested delay; *vs sleep* is the difference of the "
        "medians to `sleep` at the same delay.",
        "",
    ]
    lines += overshoot_table(waits, sleep_by_delay)
    lines += [""] + startup_section(startup, args.size, [])
    lines += ["## Key to exit through a pseudo-terminal", "",
              "One key typed on the pseudo-terminal (the controlling terminal) at a random "
              "moment from 0.5 s to 4.5 s into a 5 s wait, once the terminal is out of "
              "canonical mode; the latency runs from the write of the key to `wait4`'s return.",
              "",
              "| Command | Keys | Mean (ms) | Median (ms) | Max (ms) |",
              "|---|---:|---:|---:|---:|"]
    for label, samples in keys.items():
        latencies = [s[1] for s in samples]
        lines.append(f"| `{label}` | {len(latencies)} | {ms(statistics.mean(latencies))} "
                     f"| {ms(median(latencies))} | {ms(max(latencies))} |")

    lines += [""] + crowd_section(crowds, [])
    lines += wine_section(wine_walls, wine_not_run, wine_keys, [])

    # --- goals --------------------------------------------------------------------------
    lines += ["", "## Goals", "", "| Goal | Measured (worst case over the delays) | Met |",
              "|---|---|---|"]
    for condition in ["no terminal", "pty (controlling terminal)"]:
        mine = {r["delay"]: r for r in waits if r["name"] == "snoozlet"
                and r["condition"] == condition}
        over = max(mine[d]["overshoot_median"] - sleep_by_delay[d]["overshoot_median"]
                   for d in DELAYS)
        cpu = max(mine[d]["cpu_median"] - sleep_by_delay[d]["cpu_median"] for d in DELAYS)
        rss = max(mine[d]["rss_median"] / sleep_by_delay[d]["rss_median"] for d in DELAYS)
        lines.append(f"| Overshoot at most 1 ms above sleep's ({condition}) "
                     f"| {ms(over)} ms above | {'yes' if over <= 0.001 else 'NO'} |")
        lines.append(f"| CPU at most 1 ms above sleep's ({condition}) "
                     f"| {ms(cpu)} ms above | {'yes' if cpu <= 0.001 else 'NO'} |")
        lines.append(f"| Peak memory at most 1.5 times sleep's ({condition}) "
                     f"| {rss:.2f} times | {'yes' if rss <= 1.5 else 'NO'} |")
    worst = max(s[1] for s in keys["snoozlet 5"])
    lines.append(f"| Key latency never above 255 ms | max {ms(worst)} ms "
                 f"| {'yes' if worst <= 0.255 else 'NO'} |")
    if bench.problems:
        lines += ["", "## Unexpected statuses", ""] + [f"- {p}" for p in bench.problems]
    lines += ["", "![Overshoot and key latency](results.png)", ""]
    with open(args.markdown, "w") as out:
        out.write("\n".join(lines))
    print("\n".join(lines))
    return 1 if bench.problems else 0


if __name__ == "__main__":
    sys.exit(main())
