"""vitrel-cli batch: frames and exports, the export directory's "*" rule, the
critical-domain messages, stored results reused by a later (or killed) run,
a cache file read by another process while a batch writes it, and the same results serially, with --jobs 2 and under mpirun -np 2."""
import fcntl
import hashlib
import os
import shutil
import signal
import subprocess
import time

import h5py
import numpy as np
import pytest

FRAMES = 3


def write_trajectory(path, frames=FRAMES, atoms=120, edge=12.0, seed=3):
    """A small Si-O trajectory: random positions, each frame moved a little."""
    rng = np.random.default_rng(seed)
    base = rng.uniform(-edge / 2, edge / 2, size=(atoms, 3))
    lines = []
    for frame in range(frames):
        positions = base + rng.normal(scale=0.3, size=base.shape)
        lines.append(str(atoms))
        lines.append(f"CUB {edge}")
        for i, (x, y, z) in enumerate(positions):
            lines.append(f"{'Si' if i % 3 == 0 else 'O'} {x:.6f} {y:.6f} {z:.6f}")
    path.write_text("\n".join(lines) + "\n")
    return path


def batch(cli, *args, cwd=None, env=None, launcher=()):
    return subprocess.run([*launcher, str(cli), "batch", *map(str, args)], capture_output=True, text=True, cwd=cwd,
                          env=env, timeout=600)


def frame_lines(stdout):
    return [line for line in stdout.splitlines() if " frame " in line]


@pytest.fixture
def trajectory(tmp_path):
    (tmp_path / "data" / "run1").mkdir(parents=True)
    return write_trajectory(tmp_path / "data" / "run1" / "s.xyz")


def test_all_frames_with_text_exports_in_the_star_directory(cli, trajectory, tmp_path):
    result = batch(cli, trajectory, "--resolution", 32, "--cutoff", "1.6", "--surface", "--center", "--export-text",
                   "--export-dir", tmp_path / "out" / "*" / "*", "--cache-dir", tmp_path / "cache")
    assert result.returncode == 0, result.stderr
    lines = frame_lines(result.stdout)
    assert [line.split(":")[0] for line in lines] == [f"{trajectory} frame {f}" for f in range(FRAMES)]
    assert f"{FRAMES} frames: {FRAMES} computed, 0 from stored results" in result.stdout

    out = tmp_path / "out" / "data" / "run1"
    for frame in range(1, FRAMES + 1):
        volumes = (out / f"s-domain_volumes-{frame:06d}.txt").read_text().split("\n")[:-1]
        domains = int(lines[frame - 1].split(":")[1].split()[0])
        assert len(volumes) == domains
        assert [int(v.split()[0]) for v in volumes] == list(range(1, domains + 1))
        for name in ("bonds", "surface_cavities_volumes", "center_cavities_domain_indices", "domain_centers"):
            assert (out / f"s-{name}-{frame:06d}.txt").exists(), name

    # The cache file is named by the SHA-256 of the input path and lists every frame.
    cache_file = tmp_path / "cache" / (hashlib.sha256(str(trajectory).encode()).hexdigest() + ".hdf5")
    with h5py.File(cache_file, "r") as f:
        assert f["info"].attrs["sourcefile"] == str(trajectory)
        assert f["info"].attrs["num_frames"] == FRAMES
        for kind in ("domains", "surface_cavities", "center_cavities"):
            stamps = f[f"info/resolution32/{kind}"][()]
            assert all(len(s) > 0 for s in stamps)
        for frame in range(FRAMES):
            assert f[f"results/frame{frame}/resolution32/domains"].attrs["number"] == int(
                lines[frame].split(":")[1].split()[0])
    index = (tmp_path / "cache" / "index.txt").read_text()
    assert index == f"{trajectory}; {cache_file.name}\n" or index == f"{trajectory}; {cache_file}\n"


def test_a_later_run_reuses_the_stored_frames(cli, trajectory, tmp_path):
    args = ["--resolution", 32, "--cutoff", "1.6", "--cache-dir", tmp_path / "cache"]
    first = batch(cli, trajectory, "--frames", "1", *args)
    assert first.returncode == 0, first.stderr
    second = batch(cli, trajectory, *args)
    assert second.returncode == 0, second.stderr
    assert f"{FRAMES} frames: {FRAMES - 1} computed, 1 from stored results" in second.stdout
    assert frame_lines(second.stdout)[1] == frame_lines(first.stdout)[0] + ", stored results"
    again = batch(cli, trajectory, "--recalculate", *args)
    assert f"{FRAMES} frames: {FRAMES} computed, 0 from stored results" in again.stdout


def test_a_killed_run_resumes_with_the_frames_it_stored(cli, tmp_path):
    trajectory = write_trajectory(tmp_path / "long.xyz", frames=8, atoms=400, edge=18.0)
    args = [trajectory, "--resolution", 128, "--cutoff", "1.6", "--surface", "--center", "--cache-dir",
            tmp_path / "cache"]
    process = subprocess.Popen([str(cli), "batch", *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    cache_file = tmp_path / "cache" / (hashlib.sha256(str(trajectory).encode()).hexdigest() + ".hdf5")
    # Holding the writers' lock, the test reads the cache between two writes and
    # kills the run there: a kill while a frame is written is not what this tests.
    lock_path = cache_file.parent / f".{cache_file.name}.vitrel-lock"
    stored = 0
    deadline = time.time() + 300
    while process.poll() is None and time.time() < deadline:
        time.sleep(0.1)
        if not cache_file.exists():
            continue
        with open(lock_path, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            with h5py.File(cache_file, "r") as f:
                stored = sum(1 for s in f["info/resolution128/domains"][()] if len(s))
            if stored >= 1:
                process.send_signal(signal.SIGKILL)
                process.wait()
                break
    if stored == 0:
        process.kill()
        process.communicate()
        pytest.skip("the run finished before it could be killed")
    process.communicate()

    resumed = batch(cli, *args)
    assert resumed.returncode == 0, resumed.stderr
    assert f"8 frames: {8 - stored} computed, {stored} from stored results" in resumed.stdout


def stored_frames(path, resolution):
    with h5py.File(path, "r") as f:
        return sum(1 for s in f[f"info/resolution{resolution}/domains"][()] if len(s))


@pytest.mark.parametrize("export", [False, True], ids=["cache", "export-hdf5"])
def test_a_reader_of_the_frame_wise_file_does_not_make_a_running_batch_discard_it(cli, trajectory, tmp_path, export):
    args = [trajectory, "--resolution", 32, "--cutoff", "1.6", "--cache-dir", tmp_path / "cache"]
    if export:
        args += ["--export-hdf5", "--export-dir", tmp_path / "out"]
        stored = tmp_path / "out" / "s.hdf5"
    else:
        stored = tmp_path / "cache" / (hashlib.sha256(str(trajectory).encode()).hexdigest() + ".hdf5")
    assert batch(cli, *args).returncode == 0
    # h5py holds the file open (HDF5 locks it) while a second run rewrites every frame.
    with h5py.File(stored, "r"):
        process = subprocess.Popen([str(cli), "batch", *map(str, args), "--recalculate"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
    out, err = process.communicate(timeout=300)
    assert process.returncode == 0, err
    assert f"{FRAMES} frames: {FRAMES} computed" in out
    assert not list(stored.parent.glob("*damaged*")), err
    assert stored_frames(stored, 32) == FRAMES
    assert f"{FRAMES} frames: 0 computed, {FRAMES} from stored results" in batch(cli, *args).stdout


def test_results_shows_the_frames_and_a_changed_frame_is_computed_again(cli, trajectory, tmp_path):
    args = [trajectory, "--resolution", 32, "--cutoff", "1.6", "--surface", "--cache-dir", tmp_path / "cache"]
    first = batch(cli, *args)
    assert first.returncode == 0, first.stderr
    cache_file = tmp_path / "cache" / (hashlib.sha256(str(trajectory).encode()).hexdigest() + ".hdf5")
    # "frame N: D domains (...), S surface-based cavities (...)[, C critical domains]"
    expected = []
    for line in frame_lines(first.stdout):
        words = line.split(":")[1].replace(",", "").split()
        critical = words[words.index("critical") - 1] if "critical" in words else "0"
        expected.append((words[0], words[words.index("surface-based") - 1], critical))

    shown = subprocess.run([str(cli), "results", str(cache_file)], capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    assert f"Structure file:  {trajectory}" in shown.stdout and f"Frames:          {FRAMES}" in shown.stdout
    assert f"Resolution 32:  {FRAMES} frames" in shown.stdout
    rows = [line.split() for line in shown.stdout.splitlines() if line.strip()[:1].isdigit()]
    assert [(r[1], r[3], r[2]) for r in rows] == expected
    assert [r[0] for r in rows] == [str(f) for f in range(1, FRAMES + 1)]
    assert all(r[4] == "-" for r in rows)  # no centre-based cavities

    # A plausible volume written over frame 2's: the digest no longer matches.
    with h5py.File(cache_file, "r+") as f:
        volumes = f["results/frame1/resolution32/domains/volumes"]
        volumes[0] = volumes[0] + 1.0
    shown = subprocess.run([str(cli), "results", str(cache_file)], capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    assert "     2 not reused: its records do not match their digest" in shown.stdout
    again = batch(cli, *args)
    assert again.returncode == 0, again.stderr
    assert f"{FRAMES} frames: 1 computed, {FRAMES - 1} from stored results" in again.stdout
    assert frame_lines(again.stdout)[1] == frame_lines(first.stdout)[1]


def test_critical_domains_are_reported_with_frame_numbers_from_one(cli, tmp_path):
    # One atom in a cube of edge 2 at resolution 16 with radius 1.65 leaves a
    # single free grid point: a critical domain.
    crit = tmp_path / "crit.xyz"
    crit.write_text("1\nCUB 2.0\nAr 1 1 1\n")
    # (With the atom moved to its nearest grid point; its true position covers that point.)
    grid = ("--resolution", 16, "--cutoff", "1.65", "--spheres", "grid", "--cache-dir", tmp_path / "cache")
    result = batch(cli, crit, *grid)
    assert result.returncode == 0, result.stderr
    assert "WARNING: Found 1 critical domains in file crit.xyz, frame 1" in result.stderr
    assert "1 domains" in result.stdout and "1 critical domains" in result.stdout
    # Reused from the cache, the frame still names its critical domain.
    again = batch(cli, crit, *grid)
    assert frame_lines(again.stdout) == [frame_lines(result.stdout)[0] + ", stored results"]
    # The stored grid-mode results are not reused for exact spheres, which
    # leave no domain.
    exact = batch(cli, crit, "--resolution", 16, "--cutoff", "1.65", "--cache-dir", tmp_path / "cache")
    assert exact.returncode == 0, exact.stderr
    assert "stored results" not in frame_lines(exact.stdout)[0] and "0 domains" in frame_lines(exact.stdout)[0]


@pytest.mark.parametrize("args, message", [
    (["--frames", "0,7"], "IndexError: Frame 7 not found"),
    (["--frames", "2-1"], "--frames expects"),
    (["--jobs", "0"], "--jobs must be at least 1."),
    (["--resolution", "2048"], "--resolution must be at most 1024 (got 2048)."),
])
def test_refused_requests(cli, trajectory, tmp_path, args, message):
    result = batch(cli, trajectory, *args, "--cache-dir", tmp_path / "cache")
    assert result.returncode == 1
    assert message in result.stderr


def test_an_existing_file_in_the_way_of_the_hdf5_export_is_left_alone(cli, trajectory, tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "s.hdf5").write_text("keep me")
    result = batch(cli, trajectory, "--export-hdf5", "--export-dir", tmp_path / "out", "--cache-dir",
                   tmp_path / "cache")
    assert result.returncode == 1
    assert "is not the HDF5 export of" in result.stderr
    assert (tmp_path / "out" / "s.hdf5").read_text() == "keep me"


def test_a_damaged_hdf5_export_is_left_alone_and_named(cli, trajectory, tmp_path):
    args = [trajectory, "--resolution", 32, "--cutoff", "1.6", "--export-hdf5", "--export-dir", tmp_path / "out",
            "--cache-dir", tmp_path / "cache"]
    assert batch(cli, *args).returncode == 0
    export = tmp_path / "out" / "s.hdf5"
    damaged = export.read_bytes()[: export.stat().st_size // 2]
    export.write_bytes(damaged)
    result = batch(cli, *args)
    assert result.returncode == 1
    assert f"{export} cannot be read; it is left alone" in result.stderr, result.stderr
    assert export.read_bytes() == damaged


def mpirun():
    path = shutil.which("mpirun")
    if not path:
        pytest.skip("mpirun is not installed")
    return [path, "--allow-run-as-root", "--oversubscribe", "-np", "2"]


def mpi_environment():
    env = dict(os.environ)
    # Containers refuse the cross-memory attach of the shared-memory transport.
    env["OMPI_MCA_btl_vader_single_copy_mechanism"] = "none"
    # Under AddressSanitizer: Open MPI keeps what MPI_Init allocates (much of it
    # in plugins unloaded at MPI_Finalize) to exit, so the leak check is off for
    # the MPI ranks; every other check stays on.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def test_serial_jobs_and_mpi_runs_give_identical_results(cli, trajectory, tmp_path):
    runs = {"serial": (), "jobs": ("--jobs", 2), "mpi": ()}
    outputs = {}
    for name, extra in runs.items():
        launcher = mpirun() if name == "mpi" else ()
        result = batch(cli, trajectory, "--resolution", 40, "--cutoff", "1.6", "--surface", "--center", "--gyration",
                       "--export-text", "--export-dir", tmp_path / name, "--cache-dir", tmp_path / f"cache-{name}",
                       *extra, env=mpi_environment() if name == "mpi" else None, launcher=launcher)
        assert result.returncode == 0, result.stderr
        outputs[name] = result.stdout
    serial = frame_lines(outputs["serial"])
    assert len(serial) == FRAMES
    # rank 0 alone prints the summary, gathered from both ranks
    assert frame_lines(outputs["jobs"]) == serial
    assert frame_lines(outputs["mpi"]) == serial
    assert outputs["mpi"].count("frames:") == 1
    names = sorted(p.name for p in (tmp_path / "serial").iterdir())
    assert len(names) > 10
    for name in ("jobs", "mpi"):
        assert sorted(p.name for p in (tmp_path / name).iterdir()) == names
        for file in names:
            assert (tmp_path / name / file).read_bytes() == (tmp_path / "serial" / file).read_bytes(), file


def write_dump(path, frames=2, atoms=90, edge=12.0, seed=5):
    """A LAMMPS dump of numbered types only (1 for Si, 2 for O), as `dump atom` writes it."""
    rng = np.random.default_rng(seed)
    base = rng.uniform(0, edge, size=(atoms, 3))
    lines = []
    for frame in range(frames):
        positions = (base + rng.normal(scale=0.2, size=base.shape)) % edge
        lines += ["ITEM: TIMESTEP", str(frame * 100), "ITEM: NUMBER OF ATOMS", str(atoms),
                  "ITEM: BOX BOUNDS pp pp pp", *[f"0 {edge}"] * 3, "ITEM: ATOMS id type x y z"]
        lines += [f"{i + 1} {1 if i % 3 == 0 else 2} {x:.6f} {y:.6f} {z:.6f}" for i, (x, y, z) in enumerate(positions)]
    path.write_text("\n".join(lines) + "\n")
    return path


def test_the_hdf5_export_of_a_lammps_dump_names_its_types_by_the_element_file(cli, tmp_path):
    dump = write_dump(tmp_path / "run.lammpstrj")
    common = [dump, "--resolution", 32, "--cutoff", "1.6", "--export-dir", tmp_path / "out"]
    without = batch(cli, *common, "--cache-dir", tmp_path / "cache1")
    assert without.returncode == 1 and "no element symbols for the atom types" in without.stderr

    (tmp_path / "run.elm").write_text("Si\nO\n")
    plain = batch(cli, *common, "--cache-dir", tmp_path / "cache2")
    assert plain.returncode == 0, plain.stderr
    exported = batch(cli, *common, "--export-hdf5", "--cache-dir", tmp_path / "cache3")
    assert exported.returncode == 0, exported.stderr
    # The same frames give the same domains whichever file they are worked on.
    assert [line.split(":", 1)[1] for line in frame_lines(exported.stdout)] == \
        [line.split(":", 1)[1] for line in frame_lines(plain.stdout)]
    with h5py.File(tmp_path / "out" / "run.hdf5", "r") as f:
        for frame in ("frame0", "frame1"):
            elements = [e.decode() if isinstance(e, bytes) else e for e in f[f"atoms/{frame}/elements"][()]]
            assert elements == ["Si" if i % 3 == 0 else "O" for i in range(90)]
