#!/usr/bin/python3
"""Size and speed of the results file: the sample's cavities at 256 and then
512 saved by vitrel-cli (the current build, and an older binary given with
--before, in one run), file sizes after each, the time of each command, the
time to read every dataset back (h5py and `vitrel-cli results`), and a check
that h5py reads every dataset of the two files with the same dtype, shape and
values. --levels also rewrites the largest datasets with h5py at several gzip
levels, with and without shuffle, to show what each level gains and costs.

    bench/results_size_bench.py [--cli build/bin/vitrel-cli] [--before OLD/vitrel-cli]
                                [--resolutions 256 512] [--levels]
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import h5py
import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"


def datasets(path):
    out = {}
    with h5py.File(path, "r") as f:
        f.visititems(lambda name, obj: out.__setitem__(name, obj) if isinstance(obj, h5py.Dataset) else None)
        return {name: (d.dtype, d.shape, d.compression, d.shuffle, d.chunks, d.id.get_storage_size())
                for name, d in out.items()}


def read_all(path):
    names = []
    start = time.perf_counter()
    with h5py.File(path, "r") as f:
        # visititems stops at the first callback that returns something
        f.visititems(lambda name, obj: names.append(name) if isinstance(obj, h5py.Dataset) else None)
        for name in names:
            f[name][()]
    return time.perf_counter() - start


def same_datasets(a, b):
    problems = []
    with h5py.File(a, "r") as fa, h5py.File(b, "r") as fb:
        names = []
        fa.visititems(lambda name, obj: names.append(name) if isinstance(obj, h5py.Dataset) else None)
        other = []
        fb.visititems(lambda name, obj: other.append(name) if isinstance(obj, h5py.Dataset) else None)
        if sorted(names) != sorted(other):
            problems.append(f"dataset names differ: {sorted(set(names) ^ set(other))}")
        for name in names:
            if name not in fb:
                continue
            x, y = fa[name], fb[name]
            if x.dtype != y.dtype or x.shape != y.shape:
                problems.append(f"{name}: {x.dtype}{x.shape} vs {y.dtype}{y.shape}")
                continue
            u, v = x[()], y[()]
            if u.dtype.kind == "f":
                equal = np.array_equal(u, v, equal_nan=True)
            else:
                equal = np.array_equal(u, v)
            if not equal:
                problems.append(f"{name}: values differ")
    return len(names), problems


def run_cavities(cli, workdir, resolutions):
    structure = workdir / SAMPLE.name
    shutil.copy(SAMPLE, structure)
    results = structure.with_suffix(".hdf5")
    rows = []
    for resolution in resolutions:
        start = time.perf_counter()
        subprocess.run([str(cli), "cavities", str(structure), "--resolution", str(resolution), "--save"],
                       cwd=workdir, check=True, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        snapshot = workdir / f"after_{resolution}.hdf5"
        shutil.copy(results, snapshot)
        rows.append((resolution, seconds, snapshot.stat().st_size, snapshot))
    return rows


def cli_read_time(cli, path):
    start = time.perf_counter()
    subprocess.run([str(cli), "results", str(path)], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def level_table(path, count=3):
    info = datasets(path)
    largest = sorted(info, key=lambda n: -np.prod(info[n][1], dtype=np.float64) * info[n][0].itemsize)[:count]
    print(f"\ngzip levels on the {count} largest datasets of {path.name} (h5py, 1 MiB chunks)")
    print(f"{'dataset':<48} {'raw MB':>8} {'filter':>12} {'MB':>8} {'ratio':>6} {'write s':>8} {'read s':>7}"
          "   (write: to the disk, fsync included; read: from the page cache)")
    with h5py.File(path, "r") as f, tempfile.TemporaryDirectory() as tmp:
        for name in largest:
            data = f[name][()]
            raw = data.nbytes / 1e6
            rows_per_chunk = max(1, (1 << 20) // max(1, data[0].nbytes if data.ndim > 1 else data.itemsize))
            chunks = (min(rows_per_chunk, data.shape[0]),) + data.shape[1:] if data.ndim > 1 else \
                (min(1 << 17, data.shape[0]),)
            if data.ndim == 4:  # (2, T, 3, 3): chunks along the triangles
                chunks = (1, min(data.shape[1], (1 << 20) // 72), 3, 3)
            settings = [(False, None)] + [(shuffle, level) for shuffle in (True, False) for level in (1, 2, 4, 6, 9)]
            for shuffle, level in settings:
                out = pathlib.Path(tmp) / "level.hdf5"
                start = time.perf_counter()
                with h5py.File(out, "w") as g:
                    if level is None:
                        g.create_dataset("d", data=data)
                    else:
                        g.create_dataset("d", data=data, chunks=chunks, compression="gzip", compression_opts=level,
                                         shuffle=shuffle)
                    g.flush()
                    os.fsync(g.id.get_vfd_handle())
                write = time.perf_counter() - start
                start = time.perf_counter()
                with h5py.File(out, "r") as g:
                    g["d"][()]
                read = time.perf_counter() - start
                size = out.stat().st_size / 1e6
                label = "none" if level is None else f"{'shuffle+' if shuffle else ''}gzip {level}"
                print(f"{name:<48} {raw:>8.1f} {label:>12} {size:>8.1f} {raw / size:>6.2f} {write:>8.2f} "
                      f"{read:>7.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=str(ROOT / "build" / "bin" / "vitrel-cli"))
    parser.add_argument("--before", help="an older vitrel-cli to compare with")
    parser.add_argument("--resolutions", type=int, nargs="+", default=[256, 512])
    parser.add_argument("--levels", action="store_true")
    args = parser.parse_args()

    builds = [("before", args.before)] if args.before else []
    builds.append(("now", args.cli))
    with tempfile.TemporaryDirectory(prefix="vitrel-size-") as tmp:
        files = {}
        print(f"{'build':<7} {'after':>10} {'command s':>10} {'file MB':>9} {'h5py read s':>12} {'cli read s':>11}")
        for label, cli in builds:
            workdir = pathlib.Path(tmp) / label
            workdir.mkdir()
            for resolution, seconds, size, snapshot in run_cavities(cli, workdir, args.resolutions):
                files[(label, resolution)] = snapshot
                h5py_read = min(read_all(snapshot) for _ in range(2))
                cli_read = min(cli_read_time(args.cli, snapshot) for _ in range(2))
                print(f"{label:<7} {resolution:>10} {seconds:>10.2f} {size / 1e6:>9.1f} {h5py_read:>12.2f} "
                      f"{cli_read:>11.2f}")
        if args.before:
            for resolution in args.resolutions:
                old, new = files[("before", resolution)], files[("now", resolution)]
                count, problems = same_datasets(old, new)
                print(f"after {resolution}: size now / before = {new.stat().st_size / old.stat().st_size:.3f}; "
                      f"{count} datasets read by h5py, "
                      + ("all with equal dtype, shape and values" if not problems else "; ".join(problems)))
        last = files[("now", args.resolutions[-1])]
        print(f"\nstorage of the 8 largest datasets in {last.name} (now):")
        info = datasets(last)
        size = {name: np.prod(v[1], dtype=np.float64) * v[0].itemsize for name, v in info.items()}
        for name in sorted(info, key=lambda n: -size[n])[:8]:
            dtype, shape, compression, shuffle, chunks, stored = info[name]
            raw = size[name]
            if raw > 1e6:
                print(f"  {name:<50} {str(dtype):>8} {str(shape):>22} {raw / 1e6:>8.1f} MB -> {stored / 1e6:>7.1f} MB "
                      f"({compression}{'+shuffle' if shuffle else ''}, chunks {chunks})")
        if args.levels:
            level_table(files[(builds[0][0], args.resolutions[0])])


if __name__ == "__main__":
    main()
