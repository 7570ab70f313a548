"""Structures on a read-only share: the command line and vitrelkit keep their results in the user's
results directory (~/.riredur/results unless configured) under a name keyed by the structure's path,
write nothing on the share, and find the file again on the next run."""
import contextlib
import os
import pathlib
import shutil
import subprocess

import h5py
import pytest

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "data"


def writable(folder):
    probe = folder / "write-probe"
    try:
        probe.write_text("")
    except OSError:
        return False
    probe.unlink()
    return True


@contextlib.contextmanager
def read_only(folder):
    """The folder refuses new files meanwhile; root ignores permission bits, so it is made immutable then."""
    os.chmod(folder, 0o555)
    immutable = False
    if writable(folder):
        immutable = subprocess.run(["chattr", "+i", str(folder)], capture_output=True).returncode == 0
    try:
        if writable(folder):
            pytest.skip("this machine cannot make a folder read-only")
        yield folder
    finally:
        if immutable:
            subprocess.run(["chattr", "-i", str(folder)], check=True)
        os.chmod(folder, 0o755)


@pytest.fixture
def share(tmp_path):
    folder = tmp_path / "share"
    folder.mkdir()
    shutil.copy(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz", folder / "cris.xyz")
    return folder


@pytest.fixture
def home(tmp_path):
    folder = tmp_path / "home"
    folder.mkdir()
    return folder


def run(cli, home, *args):
    env = dict(os.environ, HOME=str(home))
    done = subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, env=env, timeout=300,
                          cwd=home)
    assert done.returncode == 0, done.stderr
    return done.stdout


def saved_in(stdout):
    """The results files a command says it saved into."""
    paths = []
    for line in stdout.splitlines():
        for lead, sep in (("Saved the", " in "), ("Rings saved to", " to "), ("Cavities saved to", " to ")):
            if line.startswith(lead):
                paths.append(pathlib.Path(line.rsplit(sep, 1)[1]))
    return paths


def test_command_line_saves_into_the_user_results_directory(cli, share, home):
    with read_only(share):
        pdf = saved_in(run(cli, home, "pdf", share / "cris.xyz", "--save", "--out", home / "cris"))
        rings = saved_in(run(cli, home, "rings", share / "cris.xyz", "--type", "guttman", "--save"))
        cavities = saved_in(run(cli, home, "cavities", share / "cris.xyz", "--resolution", "24", "--save"))
    assert sorted(p.name for p in share.iterdir()) == ["cris.xyz"]
    assert len(pdf) == 1 and pdf == rings == cavities
    results = pdf[0]
    assert results.parent == home / ".riredur" / "results"
    assert results.name.startswith("cris-") and results.suffix == ".hdf5"
    with h5py.File(results, "r") as f:
        assert {"atoms", "pdf", "rings_guttman", "domains"} <= set(f)
    # Writable again: the results go beside the structure as always.
    assert saved_in(run(cli, home, "pdf", share / "cris.xyz", "--save", "--out", home / "cris")) == [share / "cris.hdf5"]


def test_two_shares_with_one_file_name_keep_two_results_files(cli, tmp_path, share, home):
    other = tmp_path / "other"
    shutil.copytree(share, other)
    with read_only(share), read_only(other):
        first = saved_in(run(cli, home, "pdf", share / "cris.xyz", "--save", "--out", home / "a"))
        second = saved_in(run(cli, home, "pdf", other / "cris.xyz", "--save", "--out", home / "b"))
    assert first != second
    assert all(p.parent == home / ".riredur" / "results" for p in first + second)


def test_analyses_save_into_the_user_results_directory(vk, share, home, monkeypatch):
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.chdir(share)
    atoms = vk.read(share / "cris.xyz")
    with read_only(share):
        pdf = vk.PDFAnalysis(atoms)
        pdf.run()
        path = pdf.results_path()
        assert path == pathlib.Path(vk.results_location(share / "cris.hdf5"))
        assert path.parent == home / ".riredur" / "results"
        pdf.save_to_hdf5()
        loaded = vk.PDFAnalysis(atoms)
        loaded.load_hdf5(path)
        assert (loaded.r == pdf.r).all()
    assert sorted(p.name for p in share.iterdir()) == ["cris.xyz"]
    # Beside the structure (the working directory) once it takes files again.
    assert vk.PDFAnalysis(atoms).results_path() == share / "cris.hdf5"
