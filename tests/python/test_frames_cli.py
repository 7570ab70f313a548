"""Analyses over the frames of a trajectory (vitrel-cli pdf|coord|angles --frames): the mean equals the mean of
the single-frame runs computed here with numpy, the per-frame exports equal those runs, and serial, --jobs 2 and
mpirun -np 2 give the same files; stored frames are reused, also after a killed run."""
import os
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

FRAMES = 10


def write_trajectory(path, frames=FRAMES, atoms=120, edge=12.0, seed=5):
    """A small Si-O trajectory: seeded random positions, each frame moved a little."""
    rng = np.random.default_rng(seed)
    base = rng.uniform(-edge / 2, edge / 2, size=(atoms, 3))
    lines = []
    for _ in range(frames):
        positions = base + rng.normal(scale=0.3, size=base.shape)
        lines += [str(atoms), f"CUB {edge}"]
        lines += [f"{'Si' if i % 3 == 0 else 'O'} {x:.6f} {y:.6f} {z:.6f}" for i, (x, y, z) in enumerate(positions)]
    path.write_text("\n".join(lines) + "\n")
    return path


def run(cli, *args, cwd=None, env=None, launcher=()):
    return subprocess.run([*launcher, str(cli), *map(str, args)], capture_output=True, text=True, cwd=cwd, env=env,
                          timeout=600)


def table(path):
    """The numeric rows of a text export (comma separated), as an array."""
    rows = []
    for line in path.read_text().splitlines():
        try:
            rows.append([float(v) for v in line.split(",")])
        except ValueError:
            continue
    return np.array(rows)


def mpirun():
    path = shutil.which("mpirun")
    if not path:
        pytest.skip("mpirun is not installed")
    return [path, "--allow-run-as-root", "--oversubscribe", "-np", "2"]


def mpi_environment():
    env = dict(os.environ)
    env["OMPI_MCA_btl_vader_single_copy_mechanism"] = "none"
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


@pytest.fixture
def trajectory(tmp_path):
    return write_trajectory(tmp_path / "t.xyz")


def single_frame_pdfs(cli, trajectory, tmp_path):
    for frame in range(FRAMES):
        result = run(cli, "pdf", trajectory, "--frame", frame, "--out", tmp_path / "single" / f"f{frame}")
        assert result.returncode == 0, result.stderr
    return [(table(tmp_path / "single" / f"f{k}_r.txt"), table(tmp_path / "single" / f"f{k}_Q.txt"))
            for k in range(FRAMES)]


def test_pdf_over_all_frames_is_the_mean_of_the_frames_serially_with_jobs_and_under_mpi(cli, trajectory, tmp_path):
    (tmp_path / "single").mkdir()
    singles = single_frame_pdfs(cli, trajectory, tmp_path)
    mean_r = np.mean([r for r, _ in singles], axis=0)
    mean_q = np.mean([q for _, q in singles], axis=0)
    runs = {"serial": (), "jobs": ("--jobs", 2), "mpi": ()}
    for name, extra in runs.items():
        (tmp_path / name).mkdir()
        launcher = mpirun() if name == "mpi" else ()
        result = run(cli, "pdf", trajectory, "--frames", "all", "--out", tmp_path / name / "avg", "--cache-dir",
                     tmp_path / f"cache-{name}", *extra, launcher=launcher,
                     env=mpi_environment() if name == "mpi" else None)
        assert result.returncode == 0, result.stderr
        assert "Frames 0-9 (10 frames, 0 from the calculation cache)" in result.stdout
        assert result.stdout.count("Wrote") == 4  # rank 0 alone writes (Q, r, formalisms, the frames)
        # the exports print 7 decimals: the mean agrees to their rounding
        np.testing.assert_allclose(table(tmp_path / name / "avg_r.txt"), mean_r, rtol=0, atol=1.5e-7)
        np.testing.assert_allclose(table(tmp_path / name / "avg_Q.txt"), mean_q, rtol=0, atol=1.5e-7)
        for k in range(FRAMES):
            for kind in ("r", "Q"):
                assert (tmp_path / name / f"avg_frame{k:06d}_{kind}.txt").read_text().splitlines()[3:] == \
                       (tmp_path / "single" / f"f{k}_{kind}.txt").read_text().splitlines()[3:]
    for name in ("jobs", "mpi"):
        for path in sorted((tmp_path / "serial").iterdir()):
            assert (tmp_path / name / path.name).read_bytes() == path.read_bytes(), (name, path.name)


def test_a_selection_reuses_stored_frames_and_other_parameters_none(cli, trajectory, tmp_path):
    cache = tmp_path / "cache"
    first = run(cli, "pdf", trajectory, "--frames", "2-4", "--cache-dir", cache)
    assert first.returncode == 0, first.stderr
    assert "Frames 2-4 (3 frames, 0 from the calculation cache)" in first.stdout
    again = run(cli, "pdf", trajectory, "--frames", "0,2-5,9", "--cache-dir", cache)
    assert "Frames 0,2-5,9 (6 frames, 3 from the calculation cache)" in again.stdout, again.stderr
    other = run(cli, "pdf", trajectory, "--frames", "2-4", "--dr", "0.1", "--cache-dir", cache)
    assert "(3 frames, 0 from the calculation cache)" in other.stdout, other.stderr
    forced = run(cli, "pdf", trajectory, "--frames", "2-4", "--recalculate", "--cache-dir", cache)
    assert "(3 frames, 0 from the calculation cache)" in forced.stdout, forced.stderr
    # a rewritten trajectory is another input: nothing of the old one is reused
    write_trajectory(trajectory, seed=6)
    changed = run(cli, "pdf", trajectory, "--frames", "2-4", "--cache-dir", cache)
    assert "(3 frames, 0 from the calculation cache)" in changed.stdout, changed.stderr


def test_a_killed_run_resumes_with_the_frames_it_stored(cli, tmp_path):
    trajectory = write_trajectory(tmp_path / "long.xyz", frames=40, atoms=3000, edge=31.0)
    args = ["pdf", trajectory, "--frames", "all", "--cache-dir", tmp_path / "cache"]
    process = subprocess.Popen([str(cli), *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    frames_dir = tmp_path / "cache" / "frames"
    deadline = time.time() + 300
    while process.poll() is None and time.time() < deadline:
        time.sleep(0.05)
        if frames_dir.is_dir() and any(not p.name.startswith(".") for p in frames_dir.iterdir()):
            process.send_signal(signal.SIGKILL)
            break
    process.communicate()
    if process.returncode != -signal.SIGKILL:
        pytest.skip("the run finished before it could be killed")
    stored = sum(1 for p in frames_dir.iterdir() if not p.name.startswith("."))
    assert 1 <= stored < 40
    resumed = run(cli, *args)
    assert resumed.returncode == 0, resumed.stderr
    assert f"(40 frames, {stored} from the calculation cache)" in resumed.stdout


@pytest.mark.parametrize("command, args, message", [
    ("pdf", ("--frames", "0,12"), "frame 12 is not in the file, which has 10 frames (0 ... 9)"),
    ("pdf", ("--frames", "3-1"), "--frames expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not '3-1'"),
    ("pdf", ("--frames", "all", "--jobs", "0"), "--jobs"),
    ("pdf", ("--frames", ""), "--frames: expects 'all' or frame numbers from 0"),
    ("coord", ("--frames", "all", "--table"), "--table takes one frame"),
    ("rings", ("--type", "guttman", "--frames", "all", "--save"), "--save stores one frame's rings"),
])
def test_refused_frame_requests(cli, trajectory, tmp_path, command, args, message):
    result = run(cli, command, trajectory, *args, "--cache-dir", tmp_path / "cache")
    assert result.returncode != 0
    assert message in result.stderr
    assert not list(tmp_path.glob("t_*.txt"))
    assert not (tmp_path / "t.hdf5").exists()


def test_save_over_frames_stores_the_mean_and_every_frame_as_new_groups(cli, trajectory, tmp_path):
    import h5py

    for command, extra in (("pdf", ()), ("coord", ()), ("angles", ("--bins", 18))):
        result = run(cli, command, trajectory, "--frames", "1,4-5", "--save", "--cache-dir", tmp_path / "cache",
                     *extra, cwd=tmp_path)
        assert result.returncode == 0, result.stderr
    with h5py.File(tmp_path / "t.hdf5", "r") as f:
        assert not {"pdf", "coordination_number", "bond_angle"} & set(f)  # the one-frame groups stay unwritten
        pdf = f["frames_pdf"]
        assert list(pdf["frames"][()]) == [1, 4, 5]
        gr = [pdf[f"frame{k}/gr_neutron"][()] for k in (1, 4, 5)]
        np.testing.assert_allclose(pdf["mean/gr_neutron"][()], np.mean(gr, axis=0), rtol=1e-12, atol=1e-15)
        np.testing.assert_allclose(pdf["frame4/gr_neutron"][()],
                                   table(tmp_path / "t_frame000004_r.txt")[:, 1], atol=5e-8)
        angles = f["frames_bond_angle"]
        np.testing.assert_allclose(angles["mean/ncth"][()],
                                   np.mean([angles[f"frame{k}/ncth"][()] for k in (1, 4, 5)], axis=0), atol=1e-15)
        assert list(f["frames_coordination_number"]["frames"][()]) == [1, 4, 5]
    shown = run(cli, "results", tmp_path / "t.hdf5")
    assert shown.returncode == 0, shown.stderr
    assert "  frames_pdf           mean of 3 frames: " in shown.stdout


def coordination_table(stdout):
    """CN -> counts per element from the coord printout."""
    lines = stdout.splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:1] == ["CN"]) + 1
    rows = {}
    for line in lines[start:]:
        if line.startswith("Average"):
            break
        number, *counts = line.split()
        rows[int(number)] = [float(c) for c in counts]
    return rows


def test_coordination_over_frames_is_the_mean_count_per_frame(cli, trajectory, tmp_path):
    singles = []
    for frame in range(FRAMES):
        result = run(cli, "coord", trajectory, "--frame", frame)
        assert result.returncode == 0, result.stderr
        singles.append(coordination_table(result.stdout))
    numbers = sorted(set().union(*singles))
    expected = np.mean([[s.get(n, [0, 0]) for n in numbers] for s in singles], axis=0)
    result = run(cli, "coord", trajectory, "--frames", "all", "--cache-dir", tmp_path / "cache")
    assert result.returncode == 0, result.stderr
    mean = coordination_table(result.stdout)
    assert sorted(mean) == numbers
    np.testing.assert_allclose([mean[n] for n in numbers], expected, rtol=0, atol=5e-5)
    assert sum(1 for line in result.stdout.splitlines() if line.startswith("frame ")) == FRAMES


def test_bond_angles_over_frames_are_the_mean_distribution_also_under_mpi(cli, trajectory, tmp_path):
    singles = []
    for frame in range(FRAMES):
        result = run(cli, "angles", trajectory, "--frame", frame, "--bins", 18, "--out", tmp_path / f"single{frame}")
        assert result.returncode == 0, result.stderr
        singles.append(table(tmp_path / f"single{frame}_bond_angles.txt"))
    for name, launcher in (("serial", ()), ("mpi", mpirun())):
        result = run(cli, "angles", trajectory, "--frames", "all", "--bins", 18, "--out", tmp_path / name,
                     "--cache-dir", tmp_path / f"cache-{name}", launcher=launcher,
                     env=mpi_environment() if launcher else None)
        assert result.returncode == 0, result.stderr
        np.testing.assert_allclose(table(tmp_path / f"{name}_bond_angles.txt"), np.mean(singles, axis=0), rtol=0,
                                   atol=1.5e-7)
    assert (tmp_path / "mpi_bond_angles.txt").read_bytes() == (tmp_path / "serial_bond_angles.txt").read_bytes()
    for frame in range(FRAMES):
        assert (tmp_path / f"mpi_frame{frame:06d}_bond_angles.txt").read_bytes() == \
               (tmp_path / f"single{frame}_bond_angles.txt").read_bytes()


def histogram(stdout, after):
    """size -> count of the histogram printed after the line `after`."""
    lines = stdout.splitlines()
    start = lines.index(after) + 2 if after else next(i for i, l in enumerate(lines) if l.split()[:1] == ["size"]) + 1
    rows = {}
    for line in lines[start:]:
        parts = line.split()
        if not parts or parts[0] == "total":
            break
        rows[int(parts[0])] = float(parts[1])
    return rows


@pytest.mark.parametrize("jobs, extra", [(1, ()), (2, ()), (1, ("--formers", "Si"))])
def test_rings_over_frames_keep_each_frame_and_average_the_size_histogram(cli, trajectory, tmp_path, jobs, extra):
    singles = []
    for frame in range(FRAMES):
        result = run(cli, "rings", trajectory, "--type", "primitive", "--cutoff", 8, "--frame", frame,
                     "--out", tmp_path / f"single{frame}", *extra)
        assert result.returncode == 0, result.stderr
        singles.append(histogram(result.stdout, None))
    result = run(cli, "rings", trajectory, "--type", "primitive", "--cutoff", 8, "--frames", "all", "--out",
                 tmp_path / "all", "--cache-dir", tmp_path / "cache", "--jobs", jobs, *extra)
    assert result.returncode == 0, result.stderr
    mean = histogram(result.stdout, "Mean rings per frame:")
    sizes = sorted(set().union(*singles))
    assert sorted(mean) == sizes
    np.testing.assert_allclose([mean[s] for s in sizes], [np.mean([h.get(s, 0) for h in singles]) for s in sizes],
                               rtol=0, atol=5e-5)
    for frame in range(FRAMES):
        assert (tmp_path / f"all_frame{frame:06d}_rings.txt").read_text() == \
               (tmp_path / f"single{frame}_rings.txt").read_text()


def q_histogram(stdout):
    """bin start -> tetrahedra; a frame without tetrahedra prints no histogram."""
    lines = stdout.splitlines()
    start = next((i for i, line in enumerate(lines) if line.split()[:2] == ["q", "from"]), len(lines)) + 1
    return {line.split()[0]: float(line.split()[2]) for line in lines[start:] if not line.startswith("Wrote")}


def test_polyhedra_over_frames_count_mean_tetrahedra_per_frame(cli, trajectory, tmp_path):
    args = ("--center", "Si", "--corner", "O", "--rmax", "2.1", "--bins", 5)
    singles = []
    for frame in range(FRAMES):
        result = run(cli, "polyhedra", trajectory, *args, "--frame", frame, "--out", tmp_path / f"single{frame}")
        assert result.returncode == 0, result.stderr
        singles.append(q_histogram(result.stdout))
    result = run(cli, "polyhedra", trajectory, *args, "--frames", "all", "--out", tmp_path / "all", "--cache-dir",
                 tmp_path / "cache")
    assert result.returncode == 0, result.stderr
    mean = q_histogram(result.stdout)
    for start in ("0.000", "0.200", "0.400", "0.600", "0.800"):
        assert mean[start] == pytest.approx(np.mean([h.get(start, 0) for h in singles]), abs=5e-5)
    below = np.mean([h.get("-3", 0) for h in singles])
    assert mean.get("-3", 0) == pytest.approx(below, abs=5e-5)
    assert sum(mean.values()) > 0
    for frame in range(FRAMES):
        assert (tmp_path / f"all_frame{frame:06d}_q.txt").read_text() == (tmp_path / f"single{frame}_q.txt").read_text()


def empty_frame_group(path):
    import h5py
    with h5py.File(path, "w") as f:
        f.create_group("frame").create_dataset("r", data=[0.0, 0.05])


@pytest.mark.parametrize("damage", [
    lambda path: path.write_bytes(b"not an HDF5 file"),
    lambda path: path.write_bytes(b""),
    empty_frame_group,  # HDF5 that reads, but not as a pdf record
])
def test_a_damaged_stored_frame_is_computed_again(cli, trajectory, tmp_path, damage):
    cache = tmp_path / "cache"
    first = run(cli, "pdf", trajectory, "--frames", "2-4", "--out", tmp_path / "first", "--cache-dir", cache)
    assert first.returncode == 0, first.stderr
    stored = sorted(p for p in (cache / "frames").iterdir() if not p.name.startswith("."))
    assert len(stored) == 3
    damage(stored[1])
    again = run(cli, "pdf", trajectory, "--frames", "2-4", "--out", tmp_path / "again", "--cache-dir", cache)
    assert again.returncode == 0, again.stderr
    assert "(3 frames, 2 from the calculation cache)" in again.stdout
    assert (tmp_path / "again_r.txt").read_text().splitlines()[3:] == \
           (tmp_path / "first_r.txt").read_text().splitlines()[3:]


def test_one_frame_saved_beside_another_keeps_both(cli, trajectory, tmp_path):
    """--frame K --save writes frame K's own results file: frame 0's file is neither replaced nor set aside."""
    import h5py

    for frame in (0, 3, 0, 3):
        result = run(cli, "coord", trajectory, "--frame", frame, "--save")
        assert result.returncode == 0, result.stderr
    first, third = tmp_path / "t.hdf5", tmp_path / "t.frame3.hdf5"
    assert sorted(p.name for p in tmp_path.glob("t*.hdf5")) == sorted([first.name, third.name])
    assert f"Saved the coordination_number group in {third}" in result.stdout
    rows = [line.split() for line in trajectory.read_text().splitlines()]
    atoms = int(rows[0][0])
    for path, frame in ((first, 0), (third, 3)):
        with h5py.File(path, "r") as f:
            assert "coordination_number" in f
            stored = f["atoms/positions"][:]
        start = frame * (atoms + 2) + 2
        expected = np.array([[float(v) for v in row[1:4]] for row in rows[start:start + atoms]])
        # Stored positions are wrapped into the cell: compare minimum-image differences.
        difference = (stored - expected + 6.0) % 12.0 - 6.0
        assert np.abs(difference).max() < 1e-5
