#!/usr/bin/python3
"""Reference for cavity_bench: the cavity domains of the a-SiO2 sample (cubic
cell, cutoff 2.8 A for every atom) by a plain numpy/scipy periodic labelling on
the same grid (step = edge / (resolution - 4), atoms and radius rounded to grid
points, a point is occupied when it lies strictly closer than the radius to an
atom image), with scipy.ndimage.label (26-neighbourhood) and the labels joined
across the periodic faces. It prints the number of domains, their share of
the cell and the time; with the path of cavity_bench it also runs that and
prints the speed-up of the domain calculation.

    bench/cavity_reference.py [--resolutions 128,256,512] [--bench build/bin/cavity_bench]

numpy and scipy run on one core here.
"""
import argparse
import itertools
import pathlib
import re
import subprocess
import time

import numpy as np
from scipy import ndimage

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
CUTOFF = 2.8


def read_xyz(path):
    lines = path.read_text().splitlines()
    n = int(lines[0])
    edge = float(lines[1].split()[1])
    positions = np.array([[float(v) for v in line.split()[1:4]] for line in lines[2:2 + n]])
    return positions - edge * np.ceil(positions / edge - 0.5), edge  # wrapped into the centred cell


def periodic_domains(positions, edge, resolution):
    d_max = resolution - resolution % 2
    step = edge / (d_max - 4)
    d = int(np.floor(edge / step)) + 4
    d += d % 2
    span = (d - 1) * step
    period = int(np.floor(edge / step + 0.5))
    inside = np.nonzero(np.abs(np.arange(d) * step - span / 2) < edge / 2)[0]
    first = inside[0]
    centres = np.floor((positions + span / 2) / step + 0.5).astype(np.int64) - first
    radius = int(np.floor(CUTOFF / step + 0.5))

    occupied = np.zeros((period,) * 3, dtype=bool)
    offsets = np.arange(-radius, radius + 1)
    dx, dy, dz = np.meshgrid(offsets, offsets, offsets, indexing="ij")
    ball = dx * dx + dy * dy + dz * dz < radius * radius
    dx, dy, dz = dx[ball], dy[ball], dz[ball]
    for c in centres:
        occupied[(c[0] + dx) % period, (c[1] + dy) % period, (c[2] + dz) % period] = True

    labels, count = ndimage.label(~occupied, structure=np.ones((3, 3, 3), dtype=bool))
    parent = np.arange(count + 1)

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    # Free points on opposite faces touch across the boundary, also diagonally.
    for axis in range(3):
        low = np.take(labels, 0, axis=axis)
        high = np.take(labels, period - 1, axis=axis)
        for shift in itertools.product((-1, 0, 1), repeat=2):
            moved = np.roll(high, shift, axis=(0, 1))
            both = (low > 0) & (moved > 0)
            for a, b in set(zip(low[both].tolist(), moved[both].tolist())):
                ra, rb = find(a), find(b)
                if ra != rb:
                    parent[max(ra, rb)] = min(ra, rb)
    domains = len({find(i) for i in range(1, count + 1)})
    return domains, 100.0 * (~occupied).sum() / occupied.size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--resolutions", default="128,256,512")
    parser.add_argument("--bench", help="path of cavity_bench, for the ratios")
    args = parser.parse_args()
    resolutions = [int(r) for r in args.resolutions.split(",")]

    positions, edge = read_xyz(SAMPLE)
    reference = {}
    for resolution in resolutions:
        start = time.perf_counter()
        domains, percent = periodic_domains(positions, edge, resolution)
        seconds = time.perf_counter() - start
        reference[resolution] = seconds
        print(f"numpy/scipy  resolution {resolution:>5}: {domains:>5} domains, {percent:.4f} % of the cell, "
              f"{seconds:8.2f} s")

    if args.bench:
        out = subprocess.run([args.bench, "--resolutions", args.resolutions, str(SAMPLE)], capture_output=True,
                             text=True, check=True, cwd=ROOT).stdout
        print(out)
        for line in out.splitlines():
            m = re.match(r"domains only\s+(\d+):\s+([0-9.]+) s", line)
            if m and int(m.group(1)) in reference:
                resolution, seconds = int(m.group(1)), float(m.group(2))
                print(f"domains at {resolution}: {reference[resolution] / seconds:6.1f}x numpy/scipy")


if __name__ == "__main__":
    main()
