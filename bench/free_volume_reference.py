#!/usr/bin/python3
"""The a-SiO2 sample's domain free volume (cutoff 2.8 A for every atom) at
several resolutions with grid and with exact spheres, against the continuum
value estimated by Monte Carlo (random points farther than the cutoff from
every atom, periodic; scipy's cKDTree). Prints each result, its deviation from
the estimate and the estimate's standard error.

    bench/free_volume_reference.py [--resolutions 128,256,512] [--points 20000000] [--cli build/bin/vitrel-cli]
"""
import argparse
import pathlib
import re
import subprocess
import tempfile

import numpy as np
from scipy.spatial import cKDTree

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
CUTOFF = 2.8


def continuum_fraction(points, seed=30):
    lines = SAMPLE.read_text().splitlines()
    n = int(lines[0])
    edge = float(lines[1].split()[1])
    positions = np.array([[float(v) for v in line.split()[1:4]] for line in lines[2:2 + n]]) % edge
    tree = cKDTree(positions, boxsize=edge)
    rng = np.random.default_rng(seed)
    free = done = 0
    while done < points:
        batch = rng.random((min(1_000_000, points - done), 3)) * edge
        distance, _ = tree.query(batch, k=1, distance_upper_bound=CUTOFF, workers=2)
        free += np.count_nonzero(np.isinf(distance))
        done += len(batch)
    p = free / done
    return 100 * p, 100 * np.sqrt(p * (1 - p) / done)


def domain_percent(cli, resolution, spheres, cache):
    out = subprocess.run([str(cli), "cavities", str(SAMPLE), "--resolution", str(resolution), "--cutoff", str(CUTOFF),
                          "--spheres", spheres, "--threads", "2", "--cache-dir", cache],
                         capture_output=True, text=True, check=True).stdout
    return float(re.search(r"^Domains\s+\d+\s+\S+\s+(\S+)", out, re.M).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--resolutions", default="128,256,512")
    parser.add_argument("--points", type=int, default=20_000_000)
    parser.add_argument("--cli", default=str(ROOT / "build" / "bin" / "vitrel-cli"))
    args = parser.parse_args()
    reference, error = continuum_fraction(args.points)
    print(f"continuum (Monte Carlo, {args.points} points): {reference:.5f} % +- {error:.5f} % "
          f"({100 * error / reference:.2f} % relative)")
    with tempfile.TemporaryDirectory() as cache:
        for resolution in map(int, args.resolutions.split(",")):
            for spheres in ("grid", "exact"):
                value = domain_percent(args.cli, resolution, spheres, cache)
                print(f"{resolution:>5} {spheres:>5}: {value:.4f} %  ({100 * (value / reference - 1):+.2f} %)")


if __name__ == "__main__":
    main()
