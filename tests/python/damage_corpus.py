"""Damaged copies of real results files, and what the programs do with them.

Sound files are made by the real commands (every --save, batch
--export-hdf5); each damaged copy has one byte changed or its end cut off.
Every copy is then given to `results`, `info`, `coord --save` beside a
structure, and vitrelkit.ResultsFile; an outcome is "crash" (a signal),
"hang" (killed at the time limit), "exit N" or "ok".

Used by test_damaged_results.py on a few hundred copies, and on its own for a
larger campaign:

    python3 tests/python/damage_corpus.py --cli build/bin/vitrel-cli \
        --vitrelkit build/python --count 3000 --work /tmp/corpus
"""
import argparse
import collections
import concurrent.futures
import os
import pathlib
import random
import shutil
import signal
import subprocess

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"
STRUCTURE = DATA / "beta-cristobalite_ideal_3x3x3.xyz"
HANG_SECONDS = 60
# The interpreter the module is built for (another may be first on PATH).
PYTHON = "/usr/bin/python3"

# Each step adds a group; the file after every step is a source.
SAVES = [
    ("bonds", ["--save"]),
    ("rings", ["--save", "--type", "guttman"]),
    ("rings", ["--save", "--type", "primitive", "--cutoff", "12"]),
    ("pdf", ["--save"]),
    ("coord", ["--save"]),
    ("angles", ["--save"]),
    ("polyhedra", ["--save", "--center", "Si", "--corner", "O", "--rmax", "2.0"]),
    ("cavities", ["--save", "--resolution", "12", "--cutoff", "1.6", "--gyration"]),
]


def run(argv, cwd=None, env=None, timeout=HANG_SECONDS):
    """(outcome, output) of one program run."""
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, errors="replace",
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return "hang", ""
    if done.returncode < 0:
        return f"crash {signal.Signals(-done.returncode).name}", done.stdout + done.stderr
    return ("ok" if done.returncode == 0 else f"exit {done.returncode}"), done.stdout + done.stderr


def make_sources(cli, work):
    """Sound results files written by the commands, copied into work/sources."""
    sources = work / "sources"
    scratch = work / "scratch"
    for d in (sources, scratch):
        shutil.rmtree(d, ignore_errors=True)
        d.mkdir(parents=True)
    shutil.copy(STRUCTURE, scratch / "model.xyz")
    made = []
    for step, (command, options) in enumerate(SAVES):
        outcome, output = run([str(cli), command, "model.xyz", *options], cwd=scratch)
        if outcome != "ok":
            raise RuntimeError(f"{command} {options}: {outcome}\n{output}")
        made.append(shutil.copy(scratch / "model.hdf5", sources / f"{step}-after-{command}.hdf5"))
    shutil.copy(DATA / "two_frames.xyz", scratch / "frames.xyz")
    outcome, output = run([str(cli), "batch", "frames.xyz", "--export-hdf5", "--resolution", "16", "--surface",
                           "--cache-dir", str(scratch / "cache")], cwd=scratch)
    if outcome != "ok":
        raise RuntimeError(f"batch: {outcome}\n{output}")
    made += [shutil.copy(p, sources / f"batch-{p.name}") for p in scratch.glob("*.hdf5") if p.name != "model.hdf5"]
    return [pathlib.Path(p) for p in made]


def damage(source, target, rng):
    """One changed byte (most often) or a truncation; says which."""
    data = bytearray(source.read_bytes())
    if rng.random() < 0.85:
        at = rng.randrange(len(data))
        data[at] = (data[at] + rng.randrange(1, 256)) % 256
        what = f"byte {at}"
    else:
        at = rng.randrange(len(data))
        del data[at:]
        what = f"cut at {at}"
    target.write_bytes(bytes(data))
    return what


def make_corpus(sources, work, count, seed):
    """`count` damaged copies in work/damaged: [(path, description)]."""
    damaged = work / "damaged"
    shutil.rmtree(damaged, ignore_errors=True)
    damaged.mkdir(parents=True)
    rng = random.Random(seed)
    corpus = []
    for i in range(count):
        source = sources[i % len(sources)]
        target = damaged / f"{i:05d}-{source.stem}.hdf5"
        corpus.append((target, f"{source.name}: {damage(source, target, rng)}"))
    return corpus


def in_own_folder(path, work, name):
    """A folder holding only a copy of the damaged file, as `name`."""
    folder = work / "runs" / path.stem / name.split(".")[0]
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(path, folder / name)
    return folder


def try_cli(cli, path, work):
    """Outcomes of results, info and coord --save beside the damaged file."""
    outcomes = {"results": run([str(cli), "results", str(path)])[0],
                "info": run([str(cli), "info", str(path)])[0]}
    folder = in_own_folder(path, work, "model.hdf5")
    shutil.copy(STRUCTURE, folder / "model.xyz")
    outcomes["coord --save"], output = run([str(cli), "coord", "model.xyz", "--save"], cwd=folder)
    outcomes["coord --save"] += check_save_beside(folder, path, output)
    if not any(bad(o) for o in outcomes.values()):
        shutil.rmtree(folder.parent)
    return outcomes


def check_save_beside(folder, original, output):
    """' kept' when the save kept the damaged file aside unchanged, named it and
    wrote a new one; '' when it read the file as sound; else what went wrong."""
    kept = list(folder.glob("model.damaged-*.hdf5"))
    if not (folder / "model.hdf5").exists():
        return " (no new results file)"
    if not kept:
        return ""
    if len(kept) > 1 or kept[0].read_bytes() != original.read_bytes():
        return " (kept file changed)"
    if kept[0].name not in output:
        return " (kept file not named)"
    return " kept"


PYTHON_READER = """
import sys, vitrelkit
for line in sys.stdin:
    path = line.strip()
    print("start", path, flush=True)
    try:
        with vitrelkit.ResultsFile(path, "r") as f:
            pass
        print("done ok", flush=True)
    except vitrelkit.FileError:
        print("done FileError", flush=True)
    except Exception as e:
        print("done", type(e).__name__, flush=True)
"""


def try_python(vitrelkit_dir, cli, paths):
    """{path: outcome} of vitrelkit.ResultsFile(path, 'r') in one interpreter per group of files."""
    env = dict(os.environ, PYTHONPATH=str(vitrelkit_dir))
    if cli:
        env["VITREL_CLI"] = str(cli)
    outcomes = {}
    pending = list(paths)
    while pending:
        try:
            done = subprocess.run([PYTHON, "-c", PYTHON_READER], input="\n".join(map(str, pending)) + "\n",
                                  capture_output=True, text=True, env=env,
                                  timeout=HANG_SECONDS * len(pending) + 30)
            stdout, died = done.stdout, done.returncode
        except subprocess.TimeoutExpired as e:
            stdout, died = (e.stdout or b"").decode(errors="replace"), "hang"
        current = None
        for line in stdout.splitlines():
            if line.startswith("start "):
                current = line[6:]
            elif line.startswith("done ") and current:
                outcomes[current] = line[5:]
                current = None
        if current is not None:  # the interpreter died on this one
            outcomes[current] = "hang" if died == "hang" else f"crash {died}"
        elif died not in (0,):
            raise RuntimeError(f"the interpreter ended with {died} between files:\n{done.stderr}")
        pending = [p for p in pending if str(p) not in outcomes]
    return outcomes


def bad(outcome):
    return outcome.startswith("crash") or outcome.startswith("hang") or "(" in outcome


def campaign(cli, vitrelkit_dir, work, count, seed=25, jobs=3):
    """Per corpus file: (description, {reader: outcome})."""
    sources = make_sources(cli, work)
    corpus = make_corpus(sources, work, count, seed)
    return try_all(cli, vitrelkit_dir, work, corpus, jobs)


def try_all(cli, vitrelkit_dir, work, corpus, jobs=3):
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        cli_outcomes = list(pool.map(lambda item: try_cli(cli, item[0], work), corpus))
        results = {str(path): (what, outcomes) for (path, what), outcomes in zip(corpus, cli_outcomes)}
        if vitrelkit_dir:
            paths = [path for path, _ in corpus]
            groups = [paths[i::jobs] for i in range(jobs)]
            for outcomes in pool.map(lambda group: try_python(vitrelkit_dir, cli, group), groups):
                for path, outcome in outcomes.items():
                    results[path][1]["ResultsFile"] = outcome
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, type=pathlib.Path)
    parser.add_argument("--vitrelkit", type=pathlib.Path, help="directory holding the vitrelkit package")
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=25)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--work", type=pathlib.Path, required=True)
    args = parser.parse_args()
    results = campaign(args.cli.resolve(), args.vitrelkit, args.work.resolve(), args.count, args.seed, args.jobs)
    tally = collections.Counter()
    for path, (what, outcomes) in sorted(results.items()):
        for reader, outcome in outcomes.items():
            tally[reader, outcome.split(" (")[0] if not bad(outcome) else outcome] += 1
            if bad(outcome):
                print(f"{reader:14} {outcome:28} {path} ({what})")
    print(f"\n{len(results)} damaged files")
    for (reader, outcome), n in sorted(tally.items()):
        print(f"{reader:14} {outcome:28} {n}")


if __name__ == "__main__":
    main()
