#!/usr/bin/env python3
"""Cavity memory and thread scaling on the a-SiO2 sample, in one run.

Memory: `vitrel-cli cavities --resolution R` (default 1024, cutoff 2.8, no
--save) under GNU time on 2 cores and on every core, the peak resident memory
of the whole command; then `cavity_bench --profile R` on the same cores for the
peak of every stage (that mode resets the high-water mark at each stage, so the
largest stage is the run's peak).

Scaling: `cavity_bench --profile S` (default 512) pinned to 1, 2, 4 and 8
cores (the first cores of the given list): wall time of the whole calculation
and of each stage, CPU time, speed-up and efficiency against one core.

  bench/cavity_threads_bench.py [--bin build/bin] [--before OLD/bin] [--cores 2-9] [--memory 1024]
                                [--scaling 512] [--no-memory] [--no-scaling]

With --before the same runs are made with an older build's vitrel-cli and
cavity_bench, each right after the current one, and the digests of every
triangle, area and volume are compared.

On a machine shared with other work the pinned cores are not quiet: give the
load average with the figures.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
STAGES = ["discretization", "atoms", "split", "merge", "shapes", "cavities", "triangles"]


def parse_cores(text):
    cores = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cores += range(int(a), int(b) + 1)
        else:
            cores.append(int(part))
    return cores


def pinned(cores, command):
    return ["taskset", "-c", ",".join(map(str, cores))] + command


def gnu_time(command):
    """Runs under /usr/bin/time -v: (wall s, peak KiB, stdout)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command, capture_output=True, text=True)
        wall = time.monotonic() - start
        if done.returncode != 0:
            sys.exit(f"failed ({done.returncode}): {' '.join(command)}\n{done.stderr}")
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read()).group(1))
    return wall, peak, done.stdout


def stage_row(stdout, label):
    line = next(l for l in stdout.splitlines() if l.startswith(label))
    return [float(v) for v in re.findall(r"(?:\w+) (-?[\d.]+)", line.split(":", 1)[1])]


def profile(bench, cores, resolution):
    wall, _, out = gnu_time(pinned(cores, [str(bench), "--profile", str(resolution), str(SAMPLE)]))
    total = float(out.split(" s,", 1)[0])
    return {"wall": wall, "total": total, "stages": stage_row(out, "stages (s)"),
            "cpu": stage_row(out, "cpu per stage (s)"), "peak": stage_row(out, "peak per stage (GiB)"),
            "digests": next(l for l in out.splitlines() if l.startswith("digests")).split(":", 1)[1].strip()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=str(ROOT / "build" / "bin"))
    parser.add_argument("--before", default=None, help="folder of an older build's vitrel-cli and cavity_bench")
    parser.add_argument("--cores", default=None, help="cores to pin to (default: every core of this process)")
    parser.add_argument("--memory", type=int, default=1024, help="resolution of the memory runs")
    parser.add_argument("--scaling", type=int, default=512, help="resolution of the scaling runs")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--no-scaling", action="store_true")
    args = parser.parse_args()
    builds = [("now", pathlib.Path(args.bin))] + ([("before", pathlib.Path(args.before))] if args.before else [])
    cores = parse_cores(args.cores) if args.cores else sorted(os.sched_getaffinity(0))
    print(f"sample {SAMPLE.name}, cores {','.join(map(str, cores))}, load {os.getloadavg()[0]:.1f}")

    if not args.no_memory:
        print(f"\nmemory at {args.memory}")
        for count in sorted({min(2, len(cores)), len(cores)}):
            use = cores[:count]
            digests = {}
            for name, folder in builds:
                with tempfile.TemporaryDirectory() as cache:
                    wall, peak, _ = gnu_time(pinned(use, [str(folder / "vitrel-cli"), "cavities", str(SAMPLE),
                                                          "--resolution", str(args.memory), "--cutoff", "2.8",
                                                          "--threads", str(count), "--cache-dir", cache]))
                print(f"  {name:6} vitrel-cli cavities, {count:2} threads: {wall:7.1f} s, peak {peak / 2**20:.2f} GiB "
                      f"({peak * 1024 / 1e9:.2f} GB), load {os.getloadavg()[0]:.1f}")
                p = profile(folder / "cavity_bench", use, args.memory)
                print(f"  {name:6} cavity_bench --profile, {count:2} threads: {p['total']:7.1f} s, peak per stage "
                      "(GiB) " + ", ".join(f"{s} {v:.2f}" for s, v in zip(STAGES, p["peak"])))
                digests[name] = p["digests"]
            print(f"    digests {digests['now']}"
                  + ("" if len(digests) == 1 else " (equal before)" if len(set(digests.values())) == 1
                     else f" DIFFER: before {digests['before']}"))

    if not args.no_scaling:
        print(f"\nscaling at {args.scaling} (wall s of the calculation; stages in order {', '.join(STAGES)})")
        base = {}
        for count in (1, 2, 4, 8):
            if count > len(cores):
                break
            for name, folder in builds:
                p = profile(folder / "cavity_bench", cores[:count], args.scaling)
                base.setdefault(name, p["total"])
                speedup = base[name] / p["total"]
                print(f"  {name:6} {count} threads: {p['total']:6.2f} s (cpu {sum(p['cpu']):6.2f} s), speed-up "
                      f"{speedup:.2f}, efficiency {100 * speedup / count:3.0f} %, load {os.getloadavg()[0]:.1f}; "
                      "stages " + " / ".join(f"{v:.2f}" for v in p["stages"]))


if __name__ == "__main__":
    main()
