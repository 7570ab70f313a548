#!/usr/bin/env python3
"""Batch runs of vitrel-cli over a trajectory of the a-SiO2 sample.

Makes an N-frame xyz trajectory (default 20) from the sample, each frame with
every atom moved by a small random displacement (seeded), and times
`vitrel-cli batch` at the given resolution (default 256, surface- and
centre-based cavities) with --jobs 2 and with `mpirun -np 2`, each into a fresh
cache, then once more on the filled cache. The frame summaries of all runs must
be identical. Prints wall time, CPU time of the children and the cache size.

  bench/batch_bench.py build/bin/vitrel-cli [--frames 20] [--resolution 256] [--keep]
"""
import argparse
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"


def trajectory(path, frames, seed=7, sigma=0.05):
    lines = SAMPLE.read_text().splitlines()
    n = int(lines[0])
    cell = lines[1]
    symbols = [line.split()[0] for line in lines[2:2 + n]]
    base = np.array([[float(v) for v in line.split()[1:4]] for line in lines[2:2 + n]])
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(frames):
        positions = base + rng.normal(scale=sigma, size=base.shape)
        out.append(str(n))
        out.append(cell)
        out.extend(f"{s} {x:.6f} {y:.6f} {z:.6f}" for s, (x, y, z) in zip(symbols, positions))
    path.write_text("\n".join(out) + "\n")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(command, env):
    cpu = children_cpu()
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, command))}\n{result.stderr}")
    lines = [line for line in result.stdout.splitlines() if " frame " in line]
    return wall, children_cpu() - cpu, lines, result.stdout.splitlines()[-1]


def size(directory):
    return sum(p.stat().st_size for p in pathlib.Path(directory).rglob("*") if p.is_file())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--frames", type=int, default=20)
    parser.add_argument("--resolution", type=int, default=256)
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--workdir", default=None, help="where to put trajectory and caches (default: a temp dir)")
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="batch_bench_", dir=args.workdir))
    env = dict(os.environ, OMPI_MCA_btl_vader_single_copy_mechanism="none")
    try:
        traj = work / "silica_traj.xyz"
        trajectory(traj, args.frames)
        common = [str(args.cli), "batch", str(traj), "--resolution", str(args.resolution), "--cutoff", "2.8",
                  "--surface", "--center"]
        mpirun = [shutil.which("mpirun") or "mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "2"]
        print(f"{args.frames} frames of the a-SiO2 sample (8268 atoms), resolution {args.resolution}, "
              f"cutoff 2.8, domains + surface- + center-based cavities; load before: {os.getloadavg()[0]:.2f}")
        print(f"{'run':<28}{'wall s':>10}{'CPU s':>10}{'s/frame':>10}{'cache GB':>10}   summary")
        reference = None
        for name, launcher, extra in (("--jobs 2", [], ["--jobs", "2"]), ("mpirun -np 2", mpirun, [])):
            cache = work / ("cache-" + name.split()[0].strip("-"))
            for attempt in ("first", "with the cache"):
                wall, cpu, lines, last = run(launcher + common + extra + ["--cache-dir", str(cache)], env)
                if reference is None:
                    reference = [line.split(", stored results")[0] for line in lines]
                assert [line.split(", stored results")[0] for line in lines] == reference, "results differ"
                print(f"{name + ', ' + attempt:<28}{wall:>10.1f}{cpu:>10.1f}{wall / args.frames:>10.2f}"
                      f"{size(cache) / 1e9:>10.2f}   {last}")
        print(f"load after: {os.getloadavg()[0]:.2f}; summaries identical in all runs")
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
