"""Exact atom spheres on the cavity grid: free volumes that converge to the
continuum value (an independent Monte Carlo estimate), and the record of the
mode, step and radii in results files."""
import pathlib
import shutil
import subprocess

import h5py
import numpy as np
import pytest
from scipy.spatial import cKDTree

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
OLD_FILE = pathlib.Path(__file__).resolve().parents[1] / "data" / "glass_written_by_0.7.1.hdf5"
CUTOFF = 2.8


def sample_positions():
    lines = SAMPLE.read_text().splitlines()
    n = int(lines[0])
    edge = float(lines[1].split()[1])
    return np.array([[float(v) for v in line.split()[1:4]] for line in lines[2:2 + n]]), edge


@pytest.fixture(scope="module")
def continuum_free_fraction():
    """Share of the cell farther than the cutoff from every atom (periodic),
    from 2e7 random points, with its standard error."""
    positions, edge = sample_positions()
    tree = cKDTree(positions % edge, boxsize=edge)
    rng = np.random.default_rng(30)
    free = total = 0
    for _ in range(20):
        points = rng.random((1_000_000, 3)) * edge
        distance, _ = tree.query(points, k=1, distance_upper_bound=CUTOFF, workers=3)
        free += np.count_nonzero(np.isinf(distance))
        total += len(points)
    p = free / total
    return p, np.sqrt(p * (1 - p) / total)


def test_exact_domain_free_volume_converges_to_the_continuum_value(vk, continuum_free_fraction, tmp_path):
    p, error = continuum_free_fraction
    assert error / p < 0.004  # the estimate itself is good to well under 1 %
    atoms = vk.read(str(SAMPLE))
    cell = 50.0 ** 3
    fractions = {}
    for resolution in (128, 256):
        cavity = vk.cavities(atoms, resolution=resolution, cutoff_radii=CUTOFF, gyration=False,
                             cache_directory=str(tmp_path))
        assert cavity.domains.spheres == "exact"
        fractions[resolution] = float(np.sum(cavity.domains.volumes)) / cell
        assert fractions[resolution] == pytest.approx(p, rel=0.01), resolution
    # Converging: the two resolutions agree more closely than either grid-mode
    # result agrees with the continuum (0.549 % and 0.554 % against 0.490 %).
    assert fractions[256] == pytest.approx(fractions[128], rel=0.005)


def run(cli, *args, cwd):
    return subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=300)


@pytest.fixture
def silica(tmp_path):
    path = tmp_path / "silica.xyz"
    shutil.copy(SAMPLE, path)
    return path


@pytest.mark.parametrize("spheres", ["grid", "exact"])
def test_every_cavity_group_records_mode_step_and_radii(cli, silica, tmp_path, spheres):
    result = run(cli, "cavities", silica, "--resolution", 64, "--cutoff", "Si=2.8,O=1.6", "--spheres", spheres,
                 "--save", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    step = 50.0 / 60
    # Grid mode: the radii rounded to whole steps (2.8 / step = 3.36 -> 3, 1.6 / step = 1.92 -> 2).
    expected = {"Si": 3 * step, "O": 2 * step} if spheres == "grid" else {"Si": 2.8, "O": 1.6}
    if spheres == "grid":
        assert "Spheres:         grid (centres on grid points, radii in whole steps)" in result.stdout
        assert f"O {2 * step:.6f} A (1.6 requested, 2 steps), Si {3 * step:.6f} A (2.8 requested, 3 steps)" \
            in result.stdout
    else:
        assert "Spheres:         exact (true centres and radii)" in result.stdout
        assert "Radii on grid:   O 1.600000 A, Si 2.800000 A" in result.stdout
    with h5py.File(tmp_path / "silica.hdf5", "r") as f:
        for group in ("domains", "surface_cavities", "center_cavities"):
            attrs = f[group].attrs
            assert attrs["spheres"] == spheres, group
            assert attrs["step_length"] == pytest.approx(step, rel=1e-15)
            radii = dict(item.split("=") for item in attrs["grid_radii"].split(", "))
            assert {k: float(v) for k, v in radii.items()} == pytest.approx(expected, rel=1e-15)
    shown = run(cli, "results", tmp_path / "silica.hdf5", cwd=tmp_path)
    assert f"  spheres          {spheres}, step {step:.6f} A" in shown.stdout


def test_a_file_written_before_the_mode_was_kept_reads_as_grid(cli, vk, tmp_path):
    shown = run(cli, "results", OLD_FILE, cwd=tmp_path)
    assert shown.returncode == 0, shown.stderr
    assert "  spheres          grid (not recorded)" in shown.stdout.splitlines()
    domains = vk.ResultsFile(str(OLD_FILE), "r").cavity.domains
    assert domains.spheres == "grid" and domains.step_length is None and domains.grid_radii == {}


def test_a_mode_that_cannot_be_read_is_refused_by_name(cli, silica, tmp_path):
    assert run(cli, "cavities", silica, "--resolution", 32, "--save", cwd=tmp_path).returncode == 0
    with h5py.File(tmp_path / "silica.hdf5", "a") as f:
        f["domains"].attrs["spheres"] = "round"
    shown = run(cli, "results", tmp_path / "silica.hdf5", cwd=tmp_path)
    assert shown.returncode != 0
    assert "'spheres'" in shown.stderr and "neither 'grid' nor 'exact'" in shown.stderr


def test_unknown_mode_is_refused(cli, silica, tmp_path, vk):
    result = run(cli, "cavities", silica, "--spheres", "round", cwd=tmp_path)
    assert result.returncode != 0 and "--spheres" in result.stderr
    with pytest.raises(ValueError, match="spheres must be 'exact' or 'grid'"):
        vk.cavities(vk.read(str(silica)), resolution=32, spheres="round")
