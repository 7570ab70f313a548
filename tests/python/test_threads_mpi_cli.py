"""Thread limit (--threads, VITREL_NUM_THREADS, vitrelkit.set_num_threads) and
one structure's atoms shared among the ranks of mpirun (pdf, angles, coord): the same
text, exports and stored groups as one process."""
import os
import shutil
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest


@pytest.fixture(scope="module")
def random_glass(tmp_path_factory):
    """40 000 random atoms in a 70 A cube: about a second of pair counting per core."""
    rng = np.random.default_rng(7)
    n, box = 40000, 70.0
    positions = rng.uniform(0.0, box, (n, 3))
    symbols = np.where(rng.random(n) < 1 / 3, "Si", "O")
    path = tmp_path_factory.mktemp("glass") / "random.xyz"
    lines = [str(n), f"CUB {box}"]
    lines += [f"{s} {x:.6f} {y:.6f} {z:.6f}" for s, (x, y, z) in zip(symbols, positions)]
    path.write_text("\n".join(lines) + "\n")
    return path


def most_threads(command, env, cwd):
    """Runs the command and returns the largest number of threads it had at once
    (sampled from /proc while it runs) and its exit code."""
    process = subprocess.Popen([str(c) for c in command], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    most = 0
    task_dir = f"/proc/{process.pid}/task"
    while process.poll() is None:
        try:
            most = max(most, len(os.listdir(task_dir)))
        except FileNotFoundError:
            break
        time.sleep(0.005)
    _, stderr = process.communicate()
    assert process.returncode == 0, stderr
    return most


def environment(threads=None):
    env = dict(os.environ)
    env.pop("VITREL_NUM_THREADS", None)
    if threads is not None:
        env["VITREL_NUM_THREADS"] = str(threads)
    return env


@pytest.mark.skipif((os.cpu_count() or 1) < 3, reason="needs 3 cores to tell the limits apart")
def test_threads_option_and_environment_limit_the_threads(cli, random_glass, tmp_path):
    pdf = [cli, "pdf", random_glass, "--out", tmp_path / "out"]
    # A thread that exists at all is counted, however loaded the machine is.
    assert most_threads(pdf + ["--threads", "1"], environment(), tmp_path) == 1
    assert most_threads(pdf, environment(threads=1), tmp_path) == 1
    # The option wins over the environment; without either every core may work.
    assert 2 <= most_threads(pdf + ["--threads", "3"], environment(threads=1), tmp_path) <= 3
    assert most_threads(pdf, environment(), tmp_path) >= 2


@pytest.mark.parametrize("command", ["info", "pdf", "coord", "angles", "rings", "cavities", "batch", "voronoi",
                                     "polyhedra", "network", "bonds", "convert", "results", "composition",
                                     "pores"])
def test_every_command_documents_threads(cli, command):
    result = subprocess.run([str(cli), command, "--help"], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "--threads" in result.stdout


@pytest.mark.parametrize("value", ["0", "-2", "two", "1.5"])
def test_bad_thread_counts_are_refused(cli, samples, value, tmp_path):
    structure = samples / "a-SiO2_8268_mbuild.xyz"
    option = subprocess.run([str(cli), "info", structure, "--threads", value], capture_output=True, text=True)
    assert option.returncode != 0
    assert "--threads" in option.stderr
    variable = subprocess.run([str(cli), "info", structure], capture_output=True, text=True,
                              env=environment(threads=value))
    assert variable.returncode == 1
    assert "VITREL_NUM_THREADS" in variable.stderr and f"'{value}'" in variable.stderr


def test_vitrelkit_thread_limit(vitrelkit_dir, random_glass):
    # In a fresh interpreter: the limit holds for the whole process.
    script = f"""
import sys, time
sys.path.insert(0, {str(vitrelkit_dir)!r})
import vitrelkit as vk
assert vk.get_num_threads() == 2, vk.get_num_threads()   # from VITREL_NUM_THREADS
vk.set_num_threads(1)
assert vk.get_num_threads() == 1
try:
    vk.set_num_threads(0)
except ValueError:
    pass
else:
    raise SystemExit("set_num_threads(0) was accepted")
atoms = vk.read({str(random_glass)!r})
cpu, wall = time.process_time(), time.perf_counter()
vk.pdf(atoms)
cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
# One thread cannot use more processor time than wall time.
assert cpu <= 1.1 * wall + 0.05, (cpu, wall)
"""
    env = environment(threads=2)
    env["OPENBLAS_NUM_THREADS"] = "1"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr + result.stdout


def mpirun(ranks):
    path = shutil.which("mpirun")
    if not path:
        pytest.skip("mpirun is not installed")
    return [path, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks)]


def mpi_environment():
    env = environment()
    # Containers refuse the cross-memory attach of the shared-memory transport.
    env["OMPI_MCA_btl_vader_single_copy_mechanism"] = "none"
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def run_in(directory, structure, command, launcher=()):
    """Runs the command on a copy of the structure in its own directory; returns
    stdout (the directory named DIR), every file written beside the structure
    and the stored groups."""
    directory.mkdir()
    shutil.copy(structure, directory / structure.name)
    result = subprocess.run([*launcher, *map(str, command)], cwd=directory, capture_output=True, text=True,
                            env=mpi_environment())
    assert result.returncode == 0, result.stderr
    texts = {p.name: p.read_bytes() for p in sorted(directory.iterdir()) if p.suffix == ".txt"}
    stored = {}
    for results in directory.glob("*.hdf5"):
        with h5py.File(results, "r") as f:
            def keep(name, item):
                if isinstance(item, h5py.Dataset) and not name.startswith("atoms"):
                    stored[name] = item[()]
            f.visititems(keep)
    return result.stdout.replace(str(directory), "DIR"), texts, stored


@pytest.mark.parametrize("command, options", [
    ("pdf", ["--out", "glass", "--save"]),
    ("pdf", ["--out", "glass", "--rmax", "6", "--save"]),
    ("angles", ["--out", "glass", "--bins", "90", "--save"]),
    ("coord", ["--table", "--save"]),
])
def test_ranks_give_the_serial_results(cli, samples, tmp_path, command, options):
    structure = samples / "a-SiO2_8268_mbuild.xyz"
    args = [cli, command, structure.name, *options]
    serial = run_in(tmp_path / "serial", structure, args)
    assert serial[2], "nothing stored"
    for ranks in (2, 4):
        shared = run_in(tmp_path / f"ranks{ranks}", structure, args, launcher=mpirun(ranks))
        assert shared[0] == serial[0]  # rank 0 alone prints
        assert shared[1] == serial[1]
        assert shared[2].keys() == serial[2].keys()
        for name, value in serial[2].items():
            np.testing.assert_array_equal(shared[2][name], value, err_msg=name)


def test_a_failure_under_ranks_is_reported_once(cli, samples, tmp_path):
    structure = samples / "a-SiO2_8268_mbuild.xyz"
    result = subprocess.run([*mpirun(2), str(cli), "pdf", str(structure), "--dr", "-1", "--out",
                             str(tmp_path / "x")], capture_output=True, text=True, env=mpi_environment())
    assert result.returncode != 0
    assert result.stderr.count("ValueError") == 1, result.stderr
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("options, workers", [
    (["--threads", "1"], "serial"),
    (["--threads", "3"], "3"),
    (["--threads", "3", "--parallel", "0"], "serial"),
    (["--threads", "3", "--type", "primitive_king"], "serial"),
])
def test_rings_run_on_the_thread_limit_by_default(cli, samples, tmp_path, options, workers):
    structure = samples / "a-SiO2_8268_mbuild.xyz"
    command = [str(cli), "rings", str(structure), "--cutoff", "10", "--out", str(tmp_path / "rings")]
    if "--type" not in options:
        command += ["--type", "primitive"]
    result = subprocess.run(command + options, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert f"Workers:         {workers}\n" in result.stdout
