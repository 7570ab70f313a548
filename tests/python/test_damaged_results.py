"""Damaged results files and caches: no reader crashes or hangs, a save beside
a damaged file keeps it aside unchanged and starts a new one, values that
cannot be right are refused, and vitrelkit.ResultsFile raises instead of
writing what its readers refuse."""
import gzip
import pathlib
import re
import shutil
import subprocess

import h5py
import numpy as np
import pytest

import damage_corpus

REGRESSIONS = pathlib.Path(__file__).resolve().parents[1] / "fuzz" / "regressions" / "damaged_results"
DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


@pytest.fixture(scope="module")
def sources(cli, tmp_path_factory):
    return damage_corpus.make_sources(cli, tmp_path_factory.mktemp("corpus"))


@pytest.fixture(scope="module")
def regressions(tmp_path_factory):
    """The kept inputs (gzip-compressed in the repository), unpacked."""
    folder = tmp_path_factory.mktemp("regressions")
    inputs = []
    for packed in sorted(REGRESSIONS.glob("*.hdf5.gz")):
        inputs.append(folder / packed.name[:-3])
        inputs[-1].write_bytes(gzip.decompress(packed.read_bytes()))
    assert inputs
    return inputs


def describe_bad(results):
    return [f"{reader}: {outcome} on {path} ({what})"
            for path, (what, outcomes) in sorted(results.items())
            for reader, outcome in outcomes.items() if damage_corpus.bad(outcome)]


def test_a_sample_of_damaged_files_crashes_and_hangs_nothing(cli, vitrelkit_dir, sources, tmp_path):
    corpus = damage_corpus.make_corpus(sources, tmp_path, count=240, seed=7)
    results = damage_corpus.try_all(cli, vitrelkit_dir, tmp_path, corpus)
    assert describe_bad(results) == []
    # The sample must reach the readers, not stop at the file's first bytes.
    outcomes = [o["results"] for _, o in results.values()]
    assert outcomes.count("ok") > 20 and outcomes.count("exit 1") > 20


def test_inputs_that_once_crashed_a_reader_are_refused_and_kept_aside(cli, vitrelkit_dir, regressions, tmp_path):
    results = damage_corpus.try_all(cli, vitrelkit_dir, tmp_path, [(p, p.name) for p in regressions])
    assert describe_bad(results) == []
    for path, (_, outcomes) in results.items():
        assert outcomes["results"] == "exit 1", path
        assert outcomes["ResultsFile"] == "FileError", path
        assert outcomes["coord --save"] == "ok kept", path


def test_the_refusal_names_the_file_and_the_save_names_where_it_is_kept(cli, regressions, tmp_path):
    shutil.copy(damage_corpus.STRUCTURE, tmp_path / "model.xyz")
    damaged = regressions[0]
    shutil.copy(damaged, tmp_path / "model.hdf5")
    refused = subprocess.run([cli, "results", "model.hdf5"], cwd=tmp_path, capture_output=True, text=True)
    assert refused.returncode == 1
    assert "'model.hdf5' is damaged: reading it" in refused.stderr
    saved = subprocess.run([cli, "coord", "model.xyz", "--save"], cwd=tmp_path, capture_output=True, text=True)
    assert saved.returncode == 0, saved.stderr
    assert "kept as ./model.damaged-1.hdf5 and a new one was started" in saved.stdout + saved.stderr
    assert (tmp_path / "model.damaged-1.hdf5").read_bytes() == damaged.read_bytes()
    shown = subprocess.run([cli, "results", "model.hdf5"], cwd=tmp_path, capture_output=True, text=True)
    assert shown.returncode == 0 and "coordination_number" in shown.stdout


@pytest.mark.parametrize("dataset, value", [
    ("surface_cavities/volumes", -4.0),
    ("surface_cavities/surface_areas", np.inf),
    ("domains/volumes", np.nan),
])
def test_impossible_values_of_the_right_shape_are_refused_not_copied_on(cli, sources, tmp_path, dataset, value):
    shutil.copy(damage_corpus.STRUCTURE, tmp_path / "model.xyz")
    shutil.copy(next(p for p in sources if "after-cavities" in p.name), tmp_path / "model.hdf5")
    with h5py.File(tmp_path / "model.hdf5", "r+") as f:
        f[dataset][0] = value
    refused = subprocess.run([cli, "results", "model.hdf5"], cwd=tmp_path, capture_output=True, text=True)
    assert refused.returncode == 1
    assert dataset.split("/")[-1] in refused.stderr
    subprocess.run([cli, "coord", "model.xyz", "--save"], cwd=tmp_path, check=True, capture_output=True)
    assert (tmp_path / "model.damaged-1.hdf5").exists()
    with h5py.File(tmp_path / "model.hdf5", "r") as f:
        assert dataset.split("/")[0] not in f


def test_a_damaged_discretization_cache_is_kept_aside_and_rebuilt(cli, tmp_path):
    shutil.copy(DATA / "cube10_three_atoms.xyz", tmp_path / "model.xyz")
    (tmp_path / "cache").mkdir()
    run = [cli, "cavities", "model.xyz", "--resolution", "20", "--cache-dir", "cache"]
    first = subprocess.run(run, cwd=tmp_path, check=True, capture_output=True, text=True)
    caches = list((tmp_path / "cache").iterdir())
    assert len(caches) == 1
    cache = caches[0]
    data = cache.read_bytes()
    cache.write_bytes(data[: len(data) // 2])
    damaged = cache.read_bytes()
    again = subprocess.run(run, cwd=tmp_path, capture_output=True, text=True)
    assert again.returncode == 0, again.stderr
    kept = cache.with_name(cache.stem + ".damaged-1" + cache.suffix)
    warning, *rest = again.stdout.splitlines(keepends=True)
    assert "is damaged" in warning and f"it was kept as cache/{kept.name}" in warning
    untimed = lambda text: re.sub(r"[0-9.]+ s\b", "", text)  # noqa: E731
    assert untimed("".join(rest)) == untimed(first.stdout)
    assert kept.read_bytes() == damaged
    assert cache.exists() and cache.read_bytes() != damaged


def test_results_file_refuses_records_its_readers_would_refuse(vk, cli, tmp_path):
    shutil.copy(damage_corpus.STRUCTURE, tmp_path / "model.xyz")
    subprocess.run([cli, "bonds", "model.xyz", "--save"], cwd=tmp_path, check=True, capture_output=True)
    path = tmp_path / "model.hdf5"
    for rings, text in [([[0, 1, 10**9]], "Ring atom 1000000000"), ([[0, 1, 2], [3, 4]], "ring of 2 atoms")]:
        before = path.read_bytes()
        f = vk.ResultsFile(str(path), "a")
        f.rings_guttman = rings
        with pytest.raises(ValueError, match=text):
            f.write()
        f.rings_guttman = None
        assert path.read_bytes() == before
        f.close()
    reread = vk.ResultsFile(str(path), "r")
    assert reread.rings_guttman is None


def test_results_file_is_not_written_after_close(vk, cli, tmp_path):
    shutil.copy(damage_corpus.STRUCTURE, tmp_path / "model.xyz")
    subprocess.run([cli, "bonds", "model.xyz", "--save"], cwd=tmp_path, check=True, capture_output=True)
    path = tmp_path / "model.hdf5"
    f = vk.ResultsFile(str(path), "a")
    f.close()
    written = path.read_bytes()
    f.rings_guttman = [[0, 1, 2]]
    with pytest.raises(ValueError, match="closed"):
        f.write()
    assert path.read_bytes() == written


def test_vitrelkit_raises_file_error_for_a_file_that_crashes_the_reader(vitrelkit_dir, regressions):
    damaged = regressions[0]
    script = ("import sys, vitrelkit\n"
              "try:\n"
              f"    vitrelkit.ResultsFile({str(damaged)!r}, 'r')\n"
              "except vitrelkit.FileError as e:\n"
              "    print('FileError', e)\n")
    done = subprocess.run([damage_corpus.PYTHON, "-c", script], capture_output=True, text=True,
                          env={"PYTHONPATH": str(vitrelkit_dir), "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("FileError") and "is damaged" in done.stdout
