#!/usr/bin/python3
"""Reference timings for the pair histogram of pdf_bench: the same partial
histograms (all pairs, minimum image, dr 0.05, to the half box) in vectorised,
chunked numpy, and ASE's get_rdf where python3-ase is installed; with the path
of pdf_bench it also runs that and prints the speed-up ratios.

    bench/pdf_reference.py [--bench build/bin/pdf_bench] [--large]

numpy's element-wise operations run on one core; pdf_bench reports both its
2-thread and 1-thread times.
"""
import argparse
import pathlib
import re
import subprocess
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
DR = 0.05


def read_xyz(path):
    lines = path.read_text().splitlines()
    n = int(lines[0])
    edge = float(lines[1].split()[1])
    rows = [line.split() for line in lines[2:2 + n]]
    return [r[0] for r in rows], np.array([[float(v) for v in r[1:4]] for r in rows]), np.array([edge] * 3)


def random_cube(n, density, seed):
    a = (n / density) ** (1 / 3)
    rng = np.random.default_rng(seed)
    symbols = ["Si" if i % 3 == 0 else "O" for i in range(n)]
    return symbols, rng.uniform(0, a, size=(n, 3)), np.array([a] * 3)


def numpy_histogram(symbols, positions, edges, chunk=128):
    kinds = sorted(set(symbols), key=lambda s: {"O": 8, "Si": 14}[s])
    types = np.array([kinds.index(s) for s in symbols])
    ntypes = len(kinds)
    npair = ntypes * (ntypes + 1) // 2
    half = edges / 2
    u = positions / half
    g = half * half
    nr = int(np.floor(half.min() / DR)) + 1
    hist = np.zeros(nr * npair, dtype=np.int64)
    n = len(u)
    for start in range(1, n, chunk):
        stop = min(start + chunk, n)
        s = u[start:stop, None, :] - u[None, :stop, :]
        s += 3.0
        s = 2.0 * (s * 0.5 - np.trunc(s * 0.5)) - 1.0
        d = np.sqrt((s * s) @ g)
        k = np.rint(d / DR).astype(np.int64)
        ti = types[start:stop, None]
        tj = types[None, :stop]
        a = np.minimum(ti, tj)
        b = np.maximum(ti, tj)
        column = a * (2 * ntypes - a - 1) // 2 + b
        rows = np.arange(start, stop)[:, None]
        keep = (np.arange(stop)[None, :] < rows) & (k < nr)
        hist += np.bincount((k * npair + column)[keep], minlength=nr * npair)
    return hist.reshape(nr, npair)


def ase_rdf(symbols, positions, edges):
    from ase import Atoms
    from ase.ga.utilities import get_rdf
    atoms = Atoms(symbols=symbols, positions=positions, cell=edges, pbc=True)
    rmax = edges.min() / 2 - 1e-6
    nbins = int(rmax / DR)
    start = time.perf_counter()
    for pair in (("O", "O"), ("O", "Si"), ("Si", "Si")):
        numbers = [atoms.numbers[symbols.index(p)] for p in pair]
        get_rdf(atoms, rmax, nbins, elements=numbers)
    return time.perf_counter() - start


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", help="path of pdf_bench, for the ratios")
    parser.add_argument("--large", action="store_true", help="numpy also on 100 000 atoms (minutes)")
    args = parser.parse_args()

    symbols, positions, edges = read_xyz(SAMPLE)
    density = len(symbols) / edges.prod()
    models = [("a-SiO2 sample", (symbols, positions, edges)), ("random cube 24000", random_cube(24000, density, 1))]
    if args.large:
        models.append(("random cube 100000", random_cube(100000, density, 2)))

    reference = {}
    for name, (s, p, e) in models:
        n = len(s)
        t = timed(lambda: numpy_histogram(s, p, e))
        reference[name] = t
        print(f"numpy   {name:<20} {n:>7d} atoms  {t:8.2f} s  {n * (n - 1) / 2 / t / 1e6:8.1f} Mpairs/s")
    # ASE builds the full minimum-image distance matrix (about 23 GB for the
    # 8268-atom sample): it runs on a 1500-atom model of the same density and
    # is compared by pairs per second.
    try:
        s, p, e = random_cube(1500, density, 3)
        n = len(s)
        t = ase_rdf(s, p, e)
        reference["ase rate"] = n * (n - 1) / 2 / t
        print(f"ASE     {'random cube 1500':<20} {n:>7d} atoms  {t:8.2f} s  {n * (n - 1) / 2 / t / 1e6:8.1f} Mpairs/s"
              "  (get_rdf per element pair)")
    except ImportError:
        print("ASE not installed (python3-ase): skipped")

    if args.bench:
        out = subprocess.run([args.bench] + ([] if args.large else ["--quick"]), capture_output=True, text=True,
                             check=True, cwd=ROOT).stdout
        print(out)
        for line in out.splitlines():
            m = re.match(r"(.+?)\s+(\d+) atoms\s+(\d+) thread\(s\)\s+wall\s+([0-9.]+) s", line)
            if m and m.group(1).strip() in reference:
                name, threads, wall = m.group(1).strip(), int(m.group(3)), float(m.group(4))
                print(f"{name:<20} {threads} thread(s): {reference[name] / wall:7.1f}x numpy")
                if name == "a-SiO2 sample" and "ase rate" in reference:
                    n = int(m.group(2))
                    rate = n * (n - 1) / 2 / wall
                    print(f"{name:<20} {threads} thread(s): {rate / reference['ase rate']:7.1f}x ASE get_rdf (pairs/s)")


if __name__ == "__main__":
    main()
