#!/usr/bin/env python3
"""Every measured figure in one markdown table, each as a ratio against its reference.

    python3 tests/bench/figures.py --build DIR [--fuzz-build DIR] [--quick]
                                   [--soak-summary FILE | --soak-seconds N] [--readme README.md]

Runs the benchmarks of this directory (kitbench.py, bench_startup.py, bench_syscalls.py,
bench_boardlist, bench_nodelist, bench_decision.py, bench_coherence, memory.py, fuzzexecs.py) and a soak (or takes the summary of a longer one), prints the table,
and with --readme puts it into the README's "Measured figures" section."""

import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SECTION = "## Measured figures"


def sh(argv, timeout=1800):
    p = subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=timeout)
    if p.returncode != 0:
        sys.stderr.write("%s failed (%d):\n%s%s\n" % (" ".join(argv), p.returncode, p.stdout[-2000:],
                                                      p.stderr[-2000:]))
    return p.stdout


def num(pattern, text, group=1, cast=float):
    m = re.search(pattern, text)
    return cast(m.group(group)) if m else None


def rows_kit(build, quick):
    out = sh([sys.executable, os.path.join(HERE, "kitbench.py"), build] + (["--quick"] if quick else []))
    rows = []
    ms = num(r"idle: ([\d.]+) ms CPU over ([\d.]+) s", out)
    secs = num(r"idle: [\d.]+ ms CPU over ([\d.]+) s", out)
    if ms is not None:
        rows.append(("Idle CPU at a key wait", "%.2f ms CPU in %.0f s" % (ms, secs),
                     "%.0f s of busy polling" % secs, ratio(ms / 1000, secs)))
    kit = num(r"echo: median ([\d.]+) ms", out)
    cat = num(r"echo: median [\d.]+ ms, cat ([\d.]+) ms", out)
    if kit is not None:
        rows.append(("Key echo delay (median)", "%.3f ms" % kit, "`cat` on a pty: %.3f ms" % cat,
                     ratio(kit, cat)))
    m = re.search(r"output: (\d+) bytes of coded text sent as (\d+) bytes in (\d+) write calls.*?"
                  r"whole run ([\d.]+) ms, cat ([\d.]+) ms", out, re.S)
    if m:
        sent, writes = int(m.group(2)), int(m.group(3))
        per4k = writes / (sent / 4096)
        rows.append(("Output of 60 KB coded text: time", "%s ms" % m.group(4),
                     "`cat` of the same bytes: %s ms" % m.group(5),
                     ratio(float(m.group(4)), float(m.group(5)))))
        rows.append(("Output of 60 KB coded text: writes", "%d writes for %d bytes" % (writes, sent),
                     "1 write per 4 KB", "%.2f" % per4k))
    return rows


def rows_telnet(build, quick):
    out = sh([sys.executable, os.path.join(HERE, "telnetbench.py"), build] + (["--quick"] if quick else []))
    rows = []
    m = re.search(r"echo: telnet socket median ([\d.]+) ms, pseudo-terminal ([\d.]+) ms", out)
    if m:
        rows.append(("Key echo delay (median) on a telnet socket", "%s ms" % m.group(1),
                     "the same on a pseudo-terminal: %s ms" % m.group(2),
                     ratio(float(m.group(1)), float(m.group(2)))))
    m = re.search(r"output: 60 KB coded, whole run on the telnet socket ([\d.]+) ms, "
                  r"pseudo-terminal ([\d.]+) ms.*?(\d+) write calls against (\d+)", out)
    if m:
        rows.append(("Output of 60 KB coded text on a telnet socket: time and writes",
                     "%s ms, %s writes" % (m.group(1), m.group(3)),
                     "the same on a pseudo-terminal: %s ms, %s writes" % (m.group(2), m.group(4)),
                     ratio(float(m.group(1)), float(m.group(2)))))
    return rows


def rows_boardlist(build, quick):
    binary = os.path.join(build, "tests", "bench_boardlist")
    if not os.path.exists(binary):
        return [("Dialdex load + save, sort", "not built (Google Benchmark missing)", "", "")]
    out = sh([binary], timeout=3600)
    rows = []
    fresh = num(r"cp\+fsync to a new file\s+([\d.]+) ms", out)
    over = num(r"cp\+fsync over an existing file\s+([\d.]+) ms", out)
    for what in ("add", "sort"):
        m = re.search(r"load \+ %s \+ save\s+([\d.]+) ms\s+=\s+([\d.]+) x cp\+fsync to a new file, "
                      r"([\d.]+) x over an existing one" % what, out)
        if m and fresh and over:
            figure = "Dialdex load + save of 100 000 boards after %s, as a program run" % (
                "an add" if what == "add" else "a sort")
            rows.append((figure, "%s ms" % m.group(1), "`cp` + fsync to a new file: %.1f ms" % fresh,
                         m.group(2)))
            rows.append((figure, "%s ms" % m.group(1),
                         "`cp` + fsync over an existing file: %.1f ms" % over, m.group(3)))
    peak = re.search(r"peak memory of the program runs: (\d+) kB = ([\d.]+) x the file", out)
    if peak:
        size = num(r"DIALDEX.DAT ([\d.]+) MB", out)
        rows.append(("Peak memory: Dialdex's load and save of 100 000 boards", "%s kB" % peak.group(1),
                     "DIALDEX.DAT: %s MB" % size, peak.group(2)))
    for ordered in ("ordered", "shuffled"):
        worst = None
        for m in re.finditer(r"sort (\w+) (F|R) %s\s+([\d.]+) ms, stable_sort\s+([\d.]+) ms\s+=\s+"
                             r"([\d.]+) x" % ordered, out):
            r = float(m.group(5))
            if worst is None or r > worst[0]:
                worst = (r, m.group(1), m.group(2), m.group(3), m.group(4))
        if worst:
            rows.append(("Dialdex sort of %s 100 000-board list (slowest key and direction)" % (
                "an ordered" if ordered == "ordered" else "a shuffled"),
                "%s ms (%s, %s)" % (worst[3], worst[1], "Forward" if worst[2] == "F" else "Reverse"),
                "`std::stable_sort` of the same keys: %s ms" % worst[4], "%.2f" % worst[0]))
    return rows


def rows_nodelist(build, quick):
    binary = os.path.join(build, "tests", "bench_nodelist")
    if not os.path.exists(binary):
        return [("Ctrl-U node list", "not built (Google Benchmark missing)", "", "")]
    out = sh([binary] + (["--benchmark_repetitions=4"] if quick else []))
    once = num(r"BM_ListOneOpen_median\s+([\d.]+) ms", out)
    perline = num(r"BM_ListOpenPerLine_median\s+([\d.]+) ms", out)
    if once is None or perline is None:
        return []
    return [("Ctrl-U node list of 255 nodes in use (median)", "%.3f ms, NAME.DAT opened once" % once,
             "each line opening NAME.DAT: %.3f ms" % perline, ratio(once, perline))]


def rows_coherence(build):
    binary = os.path.join(build, "tests", "bench_coherence")
    if not os.path.exists(binary):
        return [("Stale-cache checks of the voting files", "not built", "", "")]
    out = sh([binary])
    rows = []
    for what, figure in (("append \\(FORMIX\\)", "FORMIX append on a local disk, with the stale-cache checks"),
                         ("vote written back \\(TALLIX\\)", "TALLIX vote written back on a local disk, with the stale-cache checks")):
        m = re.search(r"%s: ([\d.]+) us, of which its checks ([\d.]+) us; ratio to the \w+ without them ([\d.]+)"
                      % what, out)
        if m:
            rows.append((figure, "%s us (checks %s us)" % (m.group(1), m.group(2)),
                         "the same without the checks", m.group(3)))
    return rows


def rows_decision(build, quick):
    out = sh([sys.executable, os.path.join(HERE, "bench_decision.py"), build, "--json"]
             + (["--runs", "5"] if quick else []), timeout=1800)
    try:
        m = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return [("TALLIX decision at slot 0 of 10 000 applications", "not measured", "", "")]
    return [("TALLIX decision at slot 0 of 10 000 applications, files %s: the deciding key to "
             "the next form" % case, "%.1f ms" % r["door_ms"],
             "`cp` + fsync of the three record files: %.1f ms" % r["cp_ms"],
             ratio(r["door_ms"], r["cp_ms"])) for case, r in m.items()]


def rows_startup(build, quick):
    out = sh([sys.executable, os.path.join(HERE, "bench_startup.py"), build, "--json"]
             + (["--runs", "20"] if quick else []), timeout=900)
    try:
        m = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return [("Start-up", "not measured", "", "")]
    ref = m["startref"]
    return [("Start-up of %s, spawn to first screen (median)" % shown, "%.3f ms" % m[name],
             "a static program making one write: %.3f ms" % ref,
             ratio(m[name], ref))
            for name, shown in (("tallix", "TALLIX"), ("formix", "FORMIX"), ("dialdex", "Dialdex"))] + [
        ("Start-up floor: TALLIX's checks and first screen with nothing else (tests/bench/startfloor.cpp)",
         "%.3f ms" % m["startfloor"], "a static program making one write: %.3f ms" % ref,
         ratio(m["startfloor"], ref))]


SYSCALL_FIGURES = (
    ("editor", "System calls per key echoed by the line editor"),
    ("menu", "System calls per key at Dialdex's main menu"),
    ("kitkey", "System calls per key at the kit's key wait, echoed"),
    ("step", "System calls per TALLIX application step (two keys)"),
)


def rows_syscalls(build):
    out = sh([sys.executable, os.path.join(HERE, "bench_syscalls.py"), build, "--json"], timeout=600)
    try:
        m = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return [("System calls per key", "not measured (strace missing?)", "", "")]
    rows = []
    for key, figure in SYSCALL_FIGURES:
        r = m[key]
        each = ", ".join("%s %.3g" % kv for kv in r["each"].items())
        rows.append((figure, "%.3g (%s)" % (r["calls"], each), "goal: %d" % r["goal"],
                     ratio(r["calls"], r["goal"])))
    return rows


def rows_memory(build):
    out = sh([sys.executable, os.path.join(HERE, "memory.py"), build, "--json"], timeout=900)
    try:
        m = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return [("Peak memory", "not measured", "", "")]
    d, t, f = m["dialdex"], m["tallix"], m["formix"]
    return [
        ("Peak memory: Dialdex with 100 000 boards (load, sort, save)", "%d kB" % d["kb"],
         "DIALDEX.DAT: %.0f kB" % d["file_kb"], "%.2f" % (d["kb"] / d["file_kb"])),
        ("Peak memory: TALLIX deciding among 10 000 applications", "%d kB" % t["kb"],
         "`cat` (%d kB); the record files are %.0f kB" % (t["cat_kb"], t["files_kb"]),
         "%.2f" % (t["kb"] / t["cat_kb"])),
        ("Peak memory: FORMIX appending the 10 001st application", "%d kB" % f["kb"],
         "`cat` (%d kB)" % f["cat_kb"], "%.2f" % (f["kb"] / f["cat_kb"])),
    ]


def rows_soak(build, summary, seconds):
    if summary:
        with open(summary) as fh:
            r = json.load(fh)
    else:
        fd, path = tempfile.mkstemp(prefix="soak-summary-", suffix=".json")
        os.close(fd)
        # A short soak at the quick pace puts many runs through; the long form is scripts/soak.
        sh([sys.executable, os.path.join(SOURCE, "tests", "soak", "run.py"), "--seconds",
            str(seconds), "--pace", "quick", "--build", build, "--summary", path],
           timeout=seconds + 900)
        try:
            with open(path) as fh:
                r = json.load(fh)
        except ValueError:
            return [("Soak", "did not finish", "", "")]
        finally:
            os.unlink(path)
    runs = sum(r["runs"].values())
    faults = sum(v for k, v in r["faults"].items())
    kept = (r["applications"] + r["votes"].get("recorded", 0) + r["votes"].get("deciding", 0) +
            r["boards_added"] + r["boards_deleted"] + r["messages_sent"])
    return [
        ("Soak: %d callers at the %s pace for %.1f min"
         % (r.get("nodes", 8), r.get("pace", "quick"), r["seconds"] / 60),
         "%d door runs (%s); faults %s" % (runs, ", ".join("%s %d" % kv for kv in sorted(r["runs"].items())),
                                          ", ".join("%s %d" % kv for kv in sorted(r["faults"].items()))),
         "%d confirmed items: %d applications, %d votes, %d boards added, %d deleted, %d node "
         "messages; %d decisions" % (kept, r["applications"],
                                    r["votes"].get("recorded", 0) + r["votes"].get("deciding", 0),
                                    r["boards_added"], r["boards_deleted"], r["messages_sent"],
                                    r["decisions"]),
         "%d lost, %d problems" % (r["lost"], len(r["problems"]))),
        ("Soak: CPU time of the busiest door run (no run spun)",
         "%.0f%% of its wall time" % (100 * r["worst_cpu_share"]), "its wall time",
         "%.2f" % r["worst_cpu_share"]),
    ]


def rows_fuzz(fuzzbuild, seconds):
    if not fuzzbuild:
        return []
    out = sh([sys.executable, os.path.join(HERE, "fuzzexecs.py"), fuzzbuild, str(seconds), "--json"],
             timeout=seconds * 40 + 600)
    try:
        m = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return [("Fuzzers", "not run", "", "")]
    rows = []
    for name, r in sorted(m.items()):
        if r and r["execs"] is not None:
            outcome = "no finding" if r["code"] == 0 else "FINDING (exit %d)" % r["code"]
            rows.append(("Fuzzer %s (ASan, UBSan)" % name,
                         "%d executions, %s edges covered, %s" % (r["execs"], r.get("cov"), outcome),
                         "%d s from the seeds" % r["seconds"],
                         "%.0f executions / s" % (r["execs"] / max(1, r["seconds"]))))
    return rows


def ratio(a, b):
    return "%.3g" % (a / b) if b else "-"


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, Linux %s" % (cpu, os.cpu_count() or 0, platform.release())


def table(rows, note):
    lines = ["| Figure | Measured | Reference | Ratio |", "|---|---|---|---|"]
    for r in rows:
        lines.append("| %s |" % " | ".join(x.replace("|", "\\|") for x in r))
    return "\n".join(lines) + "\n\n" + note + "\n"


def put_in_readme(path, body):
    with open(path) as f:
        text = f.read()
    block = SECTION + "\n\n" + body
    if SECTION in text:
        start = text.index(SECTION)
        nxt = text.find("\n## ", start + len(SECTION))
        text = text[:start] + block + ("" if nxt < 0 else text[nxt:])
    else:
        text = text.rstrip("\n") + "\n\n" + block
    with open(path, "w") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--fuzz-build")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--soak-summary")
    ap.add_argument("--soak-seconds", type=int, default=60)
    ap.add_argument("--fuzz-seconds", type=int, default=10)
    ap.add_argument("--readme")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    rows = []
    rows += rows_kit(build, args.quick)
    rows += rows_telnet(build, args.quick)
    rows += rows_boardlist(build, args.quick)
    rows += rows_startup(build, args.quick)
    rows += rows_syscalls(build)
    rows += rows_nodelist(build, args.quick)
    rows += rows_decision(build, args.quick)
    rows += rows_coherence(build)
    rows += rows_memory(build)
    rows += rows_soak(build, args.soak_summary, 30 if args.quick else args.soak_seconds)
    rows += rows_fuzz(args.fuzz_build and os.path.abspath(args.fuzz_build),
                      3 if args.quick else args.fuzz_seconds)
    note = ("Measured %s on %s, by `bash scripts/figures`. A ratio below 1 is better than the "
            "reference; the soak's is what it lost. " % (datetime.date.today().isoformat(), machine()))
    if args.soak_summary:
        note += ("The soak rows are the long form, `bash scripts/soak MINUTES` (summary passed "
                 "with `--soak-summary`); ")
    else:
        note += "The soak rows are a %d-second soak; " % (30 if args.quick else args.soak_seconds)
    note += ("its callers vote with comments, set counts as sysops, apply, add, delete, sort and "
             "list boards, and page each other, while runs are killed, hung up and ended by the "
             "host at random prompts and damaged files are dropped in and restored; the checker "
             "then holds every file against what the callers saw confirmed.")
    body = table(rows, note)
    print(body)
    if args.readme:
        put_in_readme(args.readme, body)


if __name__ == "__main__":
    main()
