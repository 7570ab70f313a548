#!/usr/bin/env python3
"""One structure shared among the ranks of mpirun against one process.

Replicates the a-SiO2 sample K x K x K times (default 2: 66 144 atoms) and
runs `vitrel-cli pdf` (all pairs to the half box, and --rmax 10 with cell
lists), `coord --table` and `angles` once in one process and under
`mpirun -np 2` and `-np 4`, each rank with --threads 1, one after the other on
the same cores (pin the whole script with taskset). Prints wall time, the
children's CPU time, the speed-up over one process, and checks that every run
printed and wrote the same bytes.

  taskset -c 2,3 bench/ranks_bench.py build/bin/vitrel-cli [--replicas 2] [--threads 1] [--no-all-pairs]
"""
import argparse
import filecmp
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"


def replica(path, k):
    lines = SAMPLE.read_text().splitlines()
    n = int(lines[0])
    box = float(lines[1].split()[1])
    out = [str(n * k ** 3), f"CUB {box * k:.6f}"]
    for a in range(k):
        for b in range(k):
            for c in range(k):
                for line in lines[2:2 + n]:
                    s, x, y, z = line.split()[:4]
                    out.append(f"{s} {float(x) + a * box:.6f} {float(y) + b * box:.6f} {float(z) + c * box:.6f}")
    path.write_text("\n".join(out) + "\n")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(directory, structure, command, launcher):
    directory.mkdir()
    shutil.copy(structure, directory / structure.name)
    env = dict(os.environ, OMPI_MCA_btl_vader_single_copy_mechanism="none")
    cpu, wall = children_cpu(), time.perf_counter()
    result = subprocess.run([*launcher, *command], cwd=directory, capture_output=True, text=True, env=env)
    wall, cpu = time.perf_counter() - wall, children_cpu() - cpu
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stderr}")
    return wall, cpu, result.stdout.replace(str(directory), "DIR")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli", type=pathlib.Path)
    parser.add_argument("--replicas", type=int, default=2)
    parser.add_argument("--threads", type=int, default=1, help="threads of each process")
    parser.add_argument("--no-all-pairs", action="store_true", help="skip the all-pairs pdf (for large replicas)")
    args = parser.parse_args()
    mpirun = shutil.which("mpirun")
    if not mpirun:
        sys.exit("mpirun is not installed")
    cli = str(args.cli.resolve())
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        structure = tmp / "replica.xyz"
        replica(structure, args.replicas)
        atoms = int(structure.read_text().split("\n", 1)[0])
        print(f"{atoms} atoms, each process --threads {args.threads}, cores {sorted(os.sched_getaffinity(0))}")
        commands = {
            "pdf": ["pdf", structure.name, "--out", "out"],
            "pdf --rmax 10": ["pdf", structure.name, "--rmax", "10", "--out", "out"],
            "coord --table": ["coord", structure.name, "--table"],
            "angles": ["angles", structure.name, "--bins", "180", "--out", "out"],
        }
        print(f"{'command':<15} {'processes':>9} {'wall s':>8} {'cpu s':>8} {'speed-up':>9}  same output")
        if args.no_all_pairs:
            del commands["pdf"]
        for name, command in commands.items():
            serial = None
            for ranks in (1, 2, 4):
                launcher = [] if ranks == 1 else [mpirun, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks)]
                directory = tmp / f"{name.replace(' ', '_')}-{ranks}"
                wall, cpu, stdout = run(directory, structure, [cli, *command, "--threads", str(args.threads)],
                                        launcher)
                if serial is None:
                    serial = (wall, stdout, directory)
                    same = "-"
                else:
                    files = sorted(p.name for p in serial[2].iterdir() if p.suffix == ".txt")
                    match, mismatch, errors = filecmp.cmpfiles(serial[2], directory, files, shallow=False)
                    same = "yes" if stdout == serial[1] and not mismatch and not errors else "NO"
                print(f"{name:<15} {ranks:>9} {wall:>8.2f} {cpu:>8.2f} {serial[0] / wall:>9.2f}  {same}")


if __name__ == "__main__":
    main()
