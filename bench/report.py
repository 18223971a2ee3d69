#!/usr/bin/env python3
"""Writes bench/results.md from the data of every section (bench/data/*.json), and the plot's
data for bench/results.gp.

Measuring is bench/measure.py's, one section at a time; this only reads what it wrote, so the
page can be made again, or changed in its wording, without measuring anything. The goals are
stated once, in GOALS, and the page's one table of goals sets each beside what was measured.
"""

import argparse
import json
import os
import shutil
import sys

# The goals, each limit written here and nowhere else: (what, limit).
GOALS = {
    "overshoot": ("Overshoot at most {limit:g} ms above sleep's", 1.0),
    "cpu": ("CPU at most {limit:g} ms above sleep's", 1.0),
    "memory": ("Peak memory at most {limit:g} times sleep's", 1.5),
    "key": ("Key latency never above {limit:g} ms", 255),
    "i686_startup": ("i686 start-up at most {limit:g} times the x86-64 build's", 1.15),
    "wine_overshoot": ("Overshoot over start-up within one system tick, {limit:g} ms", 16),
}
SECTIONS = ["waits", "startup", "keys", "crowds", "wine", "fuzz"]
FROM_LINUX = "from Linux (wine64)"
FROM_WINDOWS = "from a Windows process"
TIMER_SERVICE_MS = 10  # the shortest interval of Windows' timer service, what `snoozlet.exe 0` waits


def ms(value):
    return f"{value:.2f}"


def table(heading, rows):
    """A Markdown table: heading is a list of (title, align) with align "l" or "r"."""
    lines = ["| " + " | ".join(title for title, _ in heading) + " |",
             "|" + "|".join("---" if align == "l" else "---:" for _, align in heading) + "|"]
    return lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]


def stamp(data):
    """When and how a section was measured, and the machine's load around it."""
    text = f"Measured {data['measured']} by `{data['by']}`"
    if data.get("minutes"):
        text += f" in {data['minutes']:g} minutes"
    text += f", on {data['cores']} cores"
    if data.get("load_before"):
        before = "/".join(f"{x:.2f}" for x in data["load_before"])
        after = "/".join(f"{x:.2f}" for x in data["load_after"])
        text += f"; load average (1, 5, 15 min) {before} before and {after} after"
    return [text + ".", ""]


def problems(data):
    if not data.get("problems"):
        return []
    return ["Unexpected statuses:", ""] + [f"- {p}" for p in data["problems"]] + [""]


# --- the goals ------------------------------------------------------------------------------

def goal_rows(data):
    """(goal, qualifier, limit, measured text, value) for every goal the data can tell."""
    rows = []
    waits = data.get("waits", {}).get("rows", [])
    sleep = {r["delay_s"]: r for r in waits if r["command"] == "sleep"}
    for condition in ["no terminal", "pty (controlling terminal)"]:
        mine = [r for r in waits if r["command"] == "snoozlet" and r["condition"] == condition]
        if not mine:
            continue
        over = max(r["overshoot_median_ms"] - sleep[r["delay_s"]]["overshoot_median_ms"] for r in mine)
        cpu = max(r["cpu_median_ms"] - sleep[r["delay_s"]]["cpu_median_ms"] for r in mine)
        rss = max(r["rss_median_kib"] / sleep[r["delay_s"]]["rss_median_kib"] for r in mine)
        worst = f"{condition}; worst over the delays"
        rows += [("overshoot", worst, f"{ms(over)} ms above", over),
                 ("cpu", worst, f"{ms(cpu)} ms above", cpu),
                 ("memory", worst, f"{rss:.2f} times", rss)]
    for row in data.get("keys", {}).get("rows", []):
        if row["command"].startswith("snoozlet"):
            rows.append(("key", f"`{row['command']}`", f"max {ms(row['max_ms'])} ms", row["max_ms"]))
    return rows + wine_goal_rows(data.get("wine", {}))


def wine_goal_rows(wine):
    walls = {(r["build"], r["started"], r["argument"]): r for r in wine.get("walls", [])}
    builds = sorted({build for build, _, _ in walls})
    rows = []
    if "i686" in builds and "x86_64" in builds:
        for way in (FROM_WINDOWS, FROM_LINUX):
            i686, x86_64 = (walls[(b, way, "0")]["median_ms"] for b in ("i686", "x86_64"))
            text = f"{ms(i686)} ms against {ms(x86_64)} ms: {i686 / x86_64:.2f} times"
            if way == FROM_WINDOWS:
                rows.append(("i686_startup", way, text, i686 / x86_64))
            else:  # the second process that wine64 starts: for comparison, no goal
                rows.append(("i686_startup", f"{way}, for comparison", text, None))
    for build in builds:
        worst = max(wine_overshoot(walls, key) for key in walls if key[0] == build
                    and key[2] not in ("/?", "0"))
        rows.append(("wine_overshoot", f"{build} under Wine; worst median over the delays",
                     f"{ms(worst)} ms", worst))
    for row in wine.get("keys", []):
        if "Wine" in row["command"]:
            rows.append(("key", f"`{row['command']}`", f"max {ms(row['max_ms'])} ms",
                         row["max_ms"]))
    return rows


def wine_overshoot(walls, key):
    """median(N) - median(0) - (N - the timer service's interval), in ms."""
    build, way, argument = key
    start_up = walls[(build, way, "0")]["median_ms"]
    return walls[key]["median_ms"] - start_up - (float(argument) * 1000 - TIMER_SERVICE_MS)


def goals_section(data):
    rows = []
    for goal, qualifier, measured, value in goal_rows(data):
        text, limit = GOALS[goal]
        met = "-" if value is None else "yes" if value <= limit else "NO"
        rows.append((f"{text.format(limit=limit)} ({qualifier})", measured, met))
    return ["## Goals", "", "Each goal beside what the sections below measured.", ""] + table(
        [("Goal", "l"), ("Measured", "l"), ("Met", "l")], rows) + [""]


# --- the sections ---------------------------------------------------------------------------

def waits_section(data):
    rows = sorted(data["rows"], key=lambda r: (r["delay_s"], r["command"] != "snoozlet",
                                               r["command"], r["condition"]))
    sleep = {r["delay_s"]: r for r in rows if r["command"] == "sleep"}
    cells = [(f"`{r['command']}`", r["condition"], f"{r['delay_s']:g}",
              ms(r["overshoot_median_ms"]), ms(r["overshoot_max_ms"]),
              ms(r["overshoot_median_ms"] - sleep[r["delay_s"]]["overshoot_median_ms"]),
              ms(r["cpu_median_ms"]), ms(r["cpu_max_ms"]), f"{r['rss_median_kib']:.0f}",
              f"{r['rss_max_kib']:.0f}") for r in rows]
    return ["## Wait overshoot, CPU time and peak memory of one wait", ""] + stamp(data) + [
        "Overshoot is wall time minus the requested delay; *vs sleep* is the difference of the "
        "medians to `sleep` at the same delay.", ""] + table(
        [("Command", "l"), ("Condition", "l"), ("Delay (s)", "r"), ("Overshoot median (ms)", "r"),
         ("Overshoot max (ms)", "r"), ("vs sleep (ms)", "r"), ("CPU median (ms)", "r"),
         ("CPU max (ms)", "r"), ("Peak RSS median (KiB)", "r"), ("Peak RSS max (KiB)", "r")],
        cells) + [""] + problems(data)


def startup_section(data):
    cells = [(f"`{r['command']}`", r["runs"], ms(r["wall_median_ms"]), ms(r["wall_max_ms"]),
              ms(r["cpu_median_ms"]), ms(r["cpu_max_ms"]), f"{r['rss_median_kib']:.0f}",
              f"{r['rss_max_kib']:.0f}") for r in data["rows"]]
    lines = ["## Start-up cost", ""] + stamp(data) + [
        "The commands take turns in every round.", ""] + table(
        [("Command", "l"), ("Runs", "r"), ("Wall median (ms)", "r"), ("Wall max (ms)", "r"),
         ("CPU median (ms)", "r"), ("CPU max (ms)", "r"), ("Peak RSS median (KiB)", "r"),
         ("Peak RSS max (KiB)", "r")], cells) + [""]
    if data.get("sizes"):
        made = f" ({data['sizes_from']})" if data.get("sizes_from") else ""
        lines += [f"The Linux programs, stripped as they are packed{made}:", ""] + table(
            [("Program", "l"), ("Bytes", "r")],
            [(s["program"], s["bytes"]) for s in data["sizes"]]) + [""]
    return lines + problems(data)


def keys_section(data):
    cells = [(f"`{r['command']}`", r["keys"], ms(r["mean_ms"]), ms(r["median_ms"]),
              ms(r["max_ms"])) for r in data["rows"]]
    return ["## Key to exit through a pseudo-terminal", ""] + stamp(data) + [
        "One key typed on the pseudo-terminal (the controlling terminal) at a random moment from "
        "0.5 s to 4.5 s into a 5 s wait, once the terminal is out of canonical mode; the latency "
        "runs from the write of the key to `wait4`'s return.", ""] + table(
        [("Command", "l"), ("Keys", "r"), ("Mean (ms)", "r"), ("Median (ms)", "r"),
         ("Max (ms)", "r")], cells) + [""] + problems(data)


CROWD_COLUMNS = [("alone", "`snoozlet 1`"), ("sleep", "`sleep 1`"),
                 ("alone, Ctrl+C", "Ctrl+C to exit"), ("joined", "joined: end"),
                 ("joined, sleep", "sleep"), ("joined, Ctrl+C", "joined: Ctrl+C to exit"),
                 ("joined, Ctrl+C, sleep", "sleep"), ("joining", "joining: end"),
                 ("joining, sleep", "sleep")]


def crowds_section(data):
    cells = [[r["crowd"]] + [ms(r[key]) for key, _ in CROWD_COLUMNS] for r in data["rows"]]
    return ["## A wait beside crowds of processes", ""] + stamp(data) + [
        "Idle processes are added to the machine: in sessions of their own, or in the wait's "
        "own session (in a process group of their own, so that Ctrl+C does not reach them); the "
        "crowds made here count in the load after. Each command runs on a pseudo-terminal of "
        "its own that is its controlling terminal; the figures are medians over the rounds, in "
        "milliseconds past the time asked for, or from Ctrl+C to the end. *Alone*: `snoozlet 1` "
        "and `sleep 1`, and Ctrl+C typed 0.8 s into `snoozlet 5`. *Sharing*: `sh -c` starts a "
        "second wait 0.3 s after the measured one, on the same terminal; it finds the first "
        "holding the terminal and joins it as it starts, through the processes started last and "
        "the process tree. *Joined* is the first wait's "
        "end (`snoozlet 1`), and Ctrl+C 0.8 s into it (`snoozlet 5`); *joining* is the second's "
        "end when it is the measured one (`snoozlet 2 & sleep 0.3; snoozlet 1`). Each sharing "
        "figure has beside it, in *sleep*, the same script with `sleep` in the measured wait's "
        "place (then nothing joins, and Ctrl+C ends `sleep` by its default action).", ""] + table(
        [("Processes besides the wait", "l")] + [(title, "r") for _, title in CROWD_COLUMNS],
        cells) + [""] + problems(data)


def wine_section(data):
    lines = ["## The Windows builds under Wine", ""] + stamp(data)
    if "not_measured" in data:
        return lines + [f"Not measured: {data['not_measured']}.", ""]
    walls = {(r["build"], r["started"], r["argument"]): r for r in data["walls"]}
    cells = []
    for key, r in walls.items():
        extra = "(start-up)" if key[2] == "0" else "" if key[2] == "/?" else ms(
            wine_overshoot(walls, key))
        cells.append((r["build"], r["started"], f"`snoozlet.exe {r['argument']}`", r["runs"],
                      ms(r["median_ms"]), ms(r["max_ms"]), extra))
    cells += [(build, "", f"not measured: {why}", "", "", "", "")
              for build, why in data.get("not_run", {}).items()]
    lines += [WINE_HOW, ""] + table(
        [("Build", "l"), ("Started", "l"), ("Command", "l"), ("Runs", "r"),
         ("Wall median (ms)", "r"), ("Wall max (ms)", "r"), ("Overshoot over start-up (ms)", "r")],
        cells) + [""]
    if data.get("keys"):
        lines += ["### Key to exit through a pseudo-terminal", "", WINE_KEYS_HOW, ""] + table(
            [("Command", "l"), ("Keys", "r"), ("Min (ms)", "r"), ("Mean (ms)", "r"),
             ("Median (ms)", "r"), ("Max (ms)", "r")],
            [(f"`{r['command']}`", r["keys"], ms(r["min_ms"]), ms(r["mean_ms"]),
              ms(r["median_ms"]), ms(r["max_ms"])) for r in data["keys"]]) + [""]
    return lines + problems(data)


WINE_HOW = (
    "`snoozlet.exe` of each build run through the Wine tests' own `run-under-wine` "
    "(build/default/tests/wine: `wine64` with `WINEDEBUG=-all` in their prefix, the 32-bit "
    "build in WoW64 mode on Wine's i386 DLLs), one persistent wineserver for all runs; the "
    "builds and ways take turns within every round. *From Linux*: `bench/spawn` starts it, with "
    "no console, as the Wine tests do; `wine64` starts a 32-bit program through a 64-bit "
    "`start.exe`, a second Windows process. *From a Windows process*: the 64-bit TypeKeys test "
    "helper starts it in a console (a pseudo-terminal) with `CreateProcess` and times it to its "
    "end, as `cmd.exe` runs it for a batch script. Start-up is `snoozlet.exe 0`, which waits the "
    f"timer service's shortest interval, {TIMER_SERVICE_MS} ms, run in rounds of its own and "
    "again beside the waits; overshoot over start-up = median(N) - median(0) - (N - "
    f"{TIMER_SERVICE_MS / 1000:.3f} s), the same way.")
WINE_KEYS_HOW = (
    "`run-under-wine snoozlet.exe 5` started by `bench/spawn` with a pseudo-terminal as its "
    "controlling terminal and standard input, so that Wine gives it a console whose host reads "
    "that terminal; one key typed at a random moment from 0.5 s to 4.5 s after the start, once "
    "the terminal is out of canonical mode (the host reads it from the command's first poll "
    "on). The latency runs from the write of the key to `wait4`'s return, so it holds the wait "
    "for the next poll (250 ms at most) and the end of the Wine process (for the 32-bit build, "
    "of the 64-bit `start.exe` too). The Linux build took its turn in the same rounds. The "
    "minimum comes from a key typed just before a poll: about what the end of the process costs.")


def fuzz_section(data):
    lines = ["## Long fuzzing runs", ""]
    if data.get("not_run"):
        return lines + [f"Not run ({data['not_run']}).", ""]
    seconds = data["seconds"]
    return lines + stamp(data) + [
        f"The libFuzzer targets as `ctest --preset fuzz` runs them, for {seconds} s (the seconds "
        "reader) and three quarters of that (the keystroke decoders), starting from the corpus "
        "that earlier runs left in build/fuzz.", ""] + table(
        [("Target", "l"), ("Runs", "r"), ("Executions per second", "r"),
         ("Coverage (edges)", "r"), ("Result", "l")],
        [(f"`{r['target']}`", r["runs"] if r["runs"] is not None else "?",
          r["per_second"] if r["per_second"] is not None else "?",
          r["edges"] if r["edges"] is not None else "?", r["result"])
         for r in data["rows"]]) + [""]


HOW = [
    "Each section says when and how it was measured. The cores are shared with whatever else "
    "ran then, so single runs are noisy: the medians are the figures to compare, the maxima "
    "show the noise.",
    "",
    "How it is measured:",
    "",
    "- Every run is a fresh process started by `bench/spawn` (fork, exec, `wait4`): wall time "
    "from before the fork to after `wait4`, so process creation, loading and exit count for "
    "every command alike; CPU is user + system time and peak RSS is `ru_maxrss`, both from "
    "`wait4`. The launcher is a small static program, so its own image before exec (which "
    "`ru_maxrss` also covers) stays far below any command's.",
    "- Commands take turns within every round, their order rotating from round to round.",
    "- Each command runs in a session of its own, standard output and error on /dev/null. *No "
    "terminal*: no controlling terminal, standard input /dev/null: `snoozlet` then has no "
    "keyboard to poll, like `sleep`. *pty*: a pseudo-terminal is the controlling terminal, so "
    "`snoozlet` sets its mode and polls it every 250 ms, as at a real console.",
    "- `bash -c 'read -t N -n 1 -s'` cannot read /dev/null (end of input ends it at once), so it "
    "gets either a pipe whose write end stays open and silent, or the pseudo-terminal as "
    "standard input and controlling terminal (then it sets the terminal's mode too, the fairest "
    "match for `snoozlet` at a terminal). Its figures include starting bash; it ends with "
    "status 142 (timeout).",
    "",
]
WRITERS = {"waits": waits_section, "startup": startup_section, "keys": keys_section,
           "crowds": crowds_section, "wine": wine_section, "fuzz": fuzz_section}


def page(data):
    lines = ["# SNOOZLET against sleep and read", ""]
    if data.get("waits", {}).get("notes"):
        lines += [data["waits"]["notes"], ""]
    lines += HOW + goals_section(data)
    for section in SECTIONS:
        if section in data:
            lines += WRITERS[section](data[section])
        if section == "keys":
            lines += ["![Overshoot and key latency](results.png)", ""]
    return "\n".join(lines)


def write_plot_data(data, folder):
    """The plot's data (bench/results.gp), when the waits and the keys' samples are there."""
    shutil.rmtree(folder, ignore_errors=True)
    waits, samples = data.get("waits", {}).get("rows"), data.get("keys", {}).get("samples")
    if not waits or not samples:
        return
    os.makedirs(folder)
    labels = list(dict.fromkeys(f"{r['command']} ({r['condition']})" for r in waits))
    by_label = {(f"{r['command']} ({r['condition']})", r["delay_s"]): r for r in waits}
    with open(os.path.join(folder, "overshoot.dat"), "w") as out:
        # A header row (not a comment) that gnuplot takes the titles from.
        out.write("delay " + " ".join(f'"{label}" max' for label in labels) + "\n")
        for delay in sorted({r["delay_s"] for r in waits}):
            values = [f"{by_label[(label, delay)][key]:.3f}" for label in labels
                      for key in ("overshoot_median_ms", "overshoot_max_ms")]
            out.write(f'"{delay:g} s" ' + " ".join(values) + "\n")
    with open(os.path.join(folder, "keys.dat"), "w") as out:
        for label, pairs in samples.items():
            out.write(f"# {label}\n" + "".join(f"{at} {latency}\n" for at, latency in pairs)
                      + "\n\n")
    with open(os.path.join(folder, "goals.gp"), "w") as out:
        out.write(f"key_goal_ms = {GOALS['key'][1]}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--data", default="bench/data", help="the sections' JSON files")
    parser.add_argument("--markdown", default="bench/results.md")
    parser.add_argument("--plot-data", help="folder for the plot's data")
    args = parser.parse_args()
    data = {}
    for section in SECTIONS:
        path = os.path.join(args.data, f"{section}.json")
        if os.path.exists(path):
            with open(path) as source:
                data[section] = json.load(source)
    with open(args.markdown, "w") as out:
        out.write(page(data))
    if args.plot_data:
        write_plot_data(data, args.plot_data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
