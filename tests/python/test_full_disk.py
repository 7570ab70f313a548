"""A full disk (a small tmpfs; root only, skipped elsewhere): a command that
saves results ends with a clear error, crashes nothing, and leaves every file
it had before readable; a batch keeps the frames it stored before the disk
filled, and the next run on a disk with room reuses them."""
import hashlib
import os
import shutil
import subprocess

import h5py
import pytest

from test_batch_cli import batch, stored_frames, write_trajectory


@pytest.fixture
def small_disk(tmp_path):
    """A tmpfs of 4 MB."""
    mount = tmp_path / "disk"
    mount.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(mount)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a tmpfs here")
    yield mount
    subprocess.run(["umount", str(mount)], check=True)


def test_a_full_disk_ends_the_batch_with_a_clear_error_and_the_next_run_reuses_what_it_stored(cli, tmp_path,
                                                                                              small_disk):
    # About 1 MB per frame before compression, about 0.1 MB stored: the disk
    # fills part way through.
    frames = 60
    trajectory = write_trajectory(tmp_path / "many.xyz", frames=frames, atoms=60, edge=10.0)
    args = [trajectory, "--resolution", 24, "--cutoff", "1.6"]
    full = batch(cli, *args, "--cache-dir", small_disk / "cache")
    assert full.returncode == 1, full.stdout
    assert "space" in full.stderr and str(small_disk / "cache") in full.stderr, full.stderr
    assert "Traceback" not in full.stderr and "Segmentation" not in full.stderr
    cache_file = small_disk / "cache" / (hashlib.sha256(str(trajectory).encode()).hexdigest() + ".hdf5")
    stored = stored_frames(cache_file, 24) if cache_file.exists() else 0
    assert 0 < stored < frames, "the disk should hold some frames but not all"

    # On a disk with room every frame stored before the failure is reused, and
    # nothing left behind makes the run start again from scratch.
    shutil.copytree(small_disk / "cache", tmp_path / "roomy")
    again = batch(cli, *args, "--cache-dir", tmp_path / "roomy")
    assert again.returncode == 0, again.stderr
    assert f"{frames} frames: {frames - stored} computed, {stored} from stored results" in again.stdout
    assert not list((tmp_path / "roomy").glob("*damaged*"))


def test_a_save_that_does_not_fit_leaves_the_results_file_as_it_was(cli, tmp_path, small_disk):
    structure = write_trajectory(small_disk / "one.xyz", frames=1, atoms=300, edge=12.0)
    saved = subprocess.run([str(cli), "coord", str(structure), "--save"], capture_output=True, text=True)
    assert saved.returncode == 0, saved.stderr
    results = small_disk / "one.hdf5"
    before = results.read_bytes()
    # Cavities with their meshes need far more than the disk has left.
    full = subprocess.run([str(cli), "cavities", str(structure), "--resolution", "64", "--cutoff", "1.6", "--save"],
                          capture_output=True, text=True)
    assert full.returncode == 1, (full.returncode, full.stderr)
    assert "space" in full.stderr and str(results) in full.stderr, full.stderr
    assert results.read_bytes() == before
    assert sorted(p.name for p in small_disk.iterdir()) == [".one.hdf5.vitrel-lock", "one.hdf5", "one.xyz"]
    shown = subprocess.run([str(cli), "results", str(results)], capture_output=True, text=True)
    assert shown.returncode == 0 and "coordination_number  2 elements" in shown.stdout, shown.stderr


def test_a_disk_another_program_fills_during_a_write_costs_no_stored_frame(cli, cli_test_hooks, tmp_path,
                                                                           small_disk):
    # The disk fills while a frame is written (the 120th change of an HDF5
    # file; a frame takes about 50): the room claimed for that frame holds.
    trajectory = write_trajectory(tmp_path / "many.xyz", frames=6, atoms=60, edge=10.0)
    args = [trajectory, "--resolution", 24, "--cutoff", "1.6"]
    env = dict(os.environ, VITREL_TEST_FILL_DISK_AT_WRITE="120", VITREL_TEST_FILL_FILE=str(small_disk / "filler"))
    full = batch(cli_test_hooks, *args, "--cache-dir", small_disk / "cache", env=env)
    assert full.returncode == 1, (full.returncode, full.stderr)
    assert "space" in full.stderr, full.stderr
    cache_file = small_disk / "cache" / (hashlib.sha256(str(trajectory).encode()).hexdigest() + ".hdf5")
    stored = stored_frames(cache_file, 24)
    assert 0 < stored < 6
    shutil.copytree(small_disk / "cache", tmp_path / "roomy")
    again = batch(cli, *args, "--cache-dir", tmp_path / "roomy")
    assert again.returncode == 0, again.stderr
    assert f"6 frames: {6 - stored} computed, {stored} from stored results" in again.stdout
