"""Saves into the results file from the command line never lose a user's work: a save killed at any
moment, two saves at once, a writer that holds the lock, a file of another structure, a damaged file.
Every file is checked with h5py (all datasets read) and with `vitrel-cli results`."""
import fcntl
import itertools
import os
import shutil
import signal
import subprocess
import threading
import time

import h5py
import numpy as np
import pytest

TESTDATA = __import__("pathlib").Path(__file__).resolve().parents[1] / "data"
NEW_GROUP = {"rings": "rings_guttman", "pdf": "pdf"}


@pytest.fixture
def structure(tmp_path):
    path = tmp_path / "cris.xyz"
    shutil.copy(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz", path)
    return path


def save(cli, kind, structure, env=None):
    args = ["rings", structure, "--type", "guttman", "--save"] if kind == "rings" else ["pdf", structure, "--save"]
    return subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, env=env, timeout=120,
                          cwd=structure.parent)


def start_save(cli, kind, structure, env):
    args = ["rings", structure, "--type", "guttman", "--save"] if kind == "rings" else ["pdf", structure, "--save"]
    return subprocess.Popen([str(cli), *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, cwd=structure.parent)


def members(path):
    """The top-level members, after reading every dataset of the file with h5py."""
    with h5py.File(path, "r") as f:
        f.visititems(lambda name, obj: obj[()] if isinstance(obj, h5py.Dataset) else None)
        return set(f)


def sound(cli, path):
    result = subprocess.run([str(cli), "results", str(path)], capture_output=True, text=True, timeout=60)
    return result.returncode == 0


def temporaries(directory):
    return [p.name for p in directory.iterdir() if ".vitrel-tmp-" in p.name]


@pytest.mark.parametrize("kind, first", [("rings", "pdf"), ("pdf", "rings"), ("rings", None)])
def test_a_killed_save_leaves_the_old_file(cli, cli_test_hooks, structure, kind, first):
    results = structure.with_suffix(".hdf5")
    if first:
        assert save(cli, first, structure).returncode == 0
    before = members(results) if first else set()
    killed_mid_write = 0
    for k in itertools.count(1):
        env = dict(os.environ, VITREL_TEST_KILL_AT_WRITE=str(k))
        result = save(cli_test_hooks, kind, structure, env)
        if result.returncode == -signal.SIGKILL:
            killed_mid_write += bool(temporaries(structure.parent))
        else:
            assert result.returncode == 0, result.stderr
        if results.exists():
            after = members(results)
            assert before <= after, f"k = {k}"
            assert sound(cli, results), f"k = {k}"
        else:
            assert not first, f"k = {k}"
        if result.returncode == 0:
            assert NEW_GROUP[kind] in after
            break
    assert killed_mid_write >= 5
    assert save(cli, kind, structure).returncode == 0
    assert temporaries(structure.parent) == []


@pytest.mark.parametrize("existing", [False, True])
def test_two_saves_at_once_lose_no_group(cli, cli_test_hooks, structure, existing):
    results = structure.with_suffix(".hdf5")
    env = dict(os.environ, VITREL_TEST_WRITE_DELAY_MS="3")
    for _ in range(3):
        if results.exists():
            results.unlink()
        if existing:
            result = subprocess.run([str(cli), "rings", str(structure), "--type", "king", "--save"],
                                    capture_output=True, text=True, timeout=120)
            assert result.returncode == 0, result.stderr
        saves = [start_save(cli_test_hooks, kind, structure, env) for kind in ("rings", "pdf")]
        for process in saves:
            _, err = process.communicate(timeout=120)
            assert process.returncode == 0, err
        expected = {"rings_guttman", "pdf"} | ({"rings_king"} if existing else set())
        assert expected <= members(results)
        assert sound(cli, results)
    assert temporaries(structure.parent) == []


def test_a_save_waits_for_the_lock_and_then_says_why(cli, cli_test_hooks, structure):
    results = structure.with_suffix(".hdf5")
    assert save(cli, "pdf", structure).returncode == 0
    env = dict(os.environ, VITREL_TEST_LOCK_WAIT_MS="1500")  # instead of the 10 s a user waits
    with open(structure.parent / ".cris.hdf5.vitrel-lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        start = time.monotonic()
        result = save(cli_test_hooks, "rings", structure, env)
        waited = time.monotonic() - start
    assert result.returncode == 1
    assert result.stderr.strip() == f"FileSystemError: {results} is being written by another process"
    assert 1.4 < waited < 9
    assert "rings_guttman" not in members(results)


def test_a_save_goes_on_when_the_other_writer_finishes(cli, structure):
    results = structure.with_suffix(".hdf5")
    assert save(cli, "pdf", structure).returncode == 0
    lock = open(structure.parent / ".cris.hdf5.vitrel-lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    threading.Timer(1.0, lock.close).start()
    result = save(cli, "rings", structure)
    assert result.returncode == 0, result.stderr
    assert {"pdf", "rings_guttman"} <= members(results)


def test_a_save_onto_the_file_of_another_structure_keeps_that_file(cli, structure):
    results = structure.with_suffix(".hdf5")
    assert save(cli, "rings", structure).returncode == 0
    shutil.copy(TESTDATA / "alpha-quartz_unitcell.xyz", structure)  # same name, other atoms
    result = save(cli, "pdf", structure)
    assert result.returncode == 0, result.stderr
    kept = structure.parent / "cris.previous-1.hdf5"
    assert f"holds another structure; it was kept as {kept}" in result.stdout
    with h5py.File(kept, "r") as f:
        assert f["atoms/positions"].shape == (648, 3) and "rings_guttman" in f and "pdf" not in f
    with h5py.File(results, "r") as f:
        assert f["atoms/positions"].shape == (9, 3) and "pdf" in f and "rings_guttman" not in f
    assert sound(cli, kept) and sound(cli, results)


@pytest.mark.parametrize("damage", ["garbage", "truncated"])
def test_a_save_onto_a_damaged_file_keeps_that_file(cli, structure, damage):
    results = structure.with_suffix(".hdf5")
    if damage == "garbage":
        results.write_bytes(b"\x89HDF\r\n\x1a\n" + bytes(200))
    else:
        assert save(cli, "rings", structure).returncode == 0
        content = results.read_bytes()
        results.write_bytes(content[:len(content) // 2])
    old = results.read_bytes()
    assert not sound(cli, results)
    result = save(cli, "pdf", structure)
    assert result.returncode == 0, result.stderr
    kept = structure.parent / "cris.damaged-1.hdf5"
    assert f"cannot be read (FileError: Cannot read results." in result.stdout
    assert kept.read_bytes() == old
    assert "pdf" in members(results) and sound(cli, results)


# Files made with h5py that damage one member of a sound results file; `vitrel-cli results` is the check
# the window runs before opening a file it did not write: exit code 1 and a FileError, quickly.
def declare_huge_r(f):
    del f["pdf/r"]
    f["pdf"].create_dataset("r", shape=(850_000_000,), dtype="f8", chunks=(100_000,), compression="gzip")


def declare_overflowing_rings(f):
    del f["rings_guttman/indexes"]
    f["rings_guttman"].create_dataset("indexes", shape=(2**32, 2**32), dtype="i8", chunks=(1, 1))


def replace(path, data):
    def change(f):
        del f[path]
        f[path] = data
    return change


HOSTILE = {
    "6.8 GB of r declared in a small file": declare_huge_r,
    "ring table declaring (2^32, 2^32)": declare_overflowing_rings,
    "pdf curves of another length": replace("pdf/gr_neutron", np.zeros(3)),
    "ring index beyond the atoms": replace("rings_guttman/indexes", np.array([[0, 1, 648, -1]], dtype=np.int64)),
    "negative ring index": replace("rings_guttman/indexes", np.array([[0, 1, -7, 3]], dtype=np.int64)),
    "cell string that does not parse": replace("atoms/volume", np.array([b"CUB ten"])),
    "positions of the wrong rank": replace("atoms/positions", np.zeros(648 * 3)),
}


@pytest.mark.parametrize("case", list(HOSTILE))
def test_results_refuses_damaged_members(cli, structure, case):
    results = structure.with_suffix(".hdf5")
    assert save(cli, "rings", structure).returncode == 0
    assert save(cli, "pdf", structure).returncode == 0
    assert sound(cli, results)
    with h5py.File(results, "r+") as f:
        HOSTILE[case](f)
    assert results.stat().st_size < 1_000_000
    result = subprocess.run([str(cli), "results", str(results)], capture_output=True, text=True, timeout=20)
    assert result.returncode == 1
    assert result.stderr.startswith("FileError: Cannot read results. (caused by: "), result.stderr
