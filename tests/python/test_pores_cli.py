"""vitrel-cli pores and vitrelkit.pores against independent computations: the
probe-centre volume of the a-SiO2 sample (Si 0.4 A, O 1.35 A) for three probe
radii against a Monte Carlo estimate made here with numpy (random points, every
atom image within reach examined); on a carved lattice with a channel along x
and a closed pocket, the printed lines, the pore-size distribution written by
--out and the pores group written by --save; bad input refused with a clear
message."""
import pathlib
import re
import subprocess

import h5py
import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
RADII = {"Si": 0.4, "O": 1.35}


def run(cli, *args, check=True, cwd=None):
    result = subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, timeout=600, cwd=cwd)
    if check:
        assert result.returncode == 0, result.stderr
    return result


def read_sample():
    lines = SAMPLE.read_text().splitlines()
    n = int(lines[0])
    edge = float(lines[1].split()[1])
    rows = [line.split() for line in lines[2:2 + n]]
    symbols = np.array([r[0] for r in rows])
    positions = np.array([[float(x) for x in r[1:4]] for r in rows]) % edge
    return edge, symbols, positions


def monte_carlo_probe_centre_fraction(probe, points, seed):
    """Fraction of uniform random points farther than radius + probe from
    every atom (minimum image in the cubic cell), atoms binned in cubes at
    least as wide as the largest reach so that 27 cubes hold every candidate."""
    edge, symbols, positions = read_sample()
    radii = np.array([RADII[s] for s in symbols])
    reach = radii.max() + probe
    bins = int(edge // reach)
    width = edge / bins
    cube = np.floor(positions / width).astype(int) % bins
    key = (cube[:, 0] * bins + cube[:, 1]) * bins + cube[:, 2]
    order = np.argsort(key)
    starts = np.searchsorted(key[order], np.arange(bins ** 3))
    ends = np.searchsorted(key[order], np.arange(bins ** 3), side="right")
    table = np.full((bins ** 3, (ends - starts).max()), -1)
    for c in range(bins ** 3):
        table[c, :ends[c] - starts[c]] = order[starts[c]:ends[c]]
    rng = np.random.default_rng(seed)
    blocked = 0
    for done in range(0, points, 20000):
        p = rng.random((min(20000, points - done), 3)) * edge
        home = np.floor(p / width).astype(int) % bins
        hit = np.zeros(len(p), bool)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    c = (((home[:, 0] + dx) % bins) * bins + (home[:, 1] + dy) % bins) * bins + (home[:, 2] + dz) % bins
                    atoms = table[c]
                    d = positions[atoms] - p[:, None, :]
                    d -= edge * np.round(d / edge)
                    close = (d ** 2).sum(axis=2) <= (radii[atoms] + probe) ** 2
                    hit |= (close & (atoms >= 0)).any(axis=1)
        blocked += hit.sum()
    return 1 - blocked / points, edge ** 3


# Points chosen so that the estimate's standard error stays near 0.2 %.
@pytest.mark.parametrize("probe, points", [(0.0, 500_000), (0.5, 1_000_000), (1.0, 4_000_000)])
def test_probe_centre_volume_of_the_sample_equals_monte_carlo(vk, probe, points):
    fraction, cell = monte_carlo_probe_centre_fraction(probe, points, seed=11)
    result = vk.pores(vk.read(str(SAMPLE)), probe=probe, cutoff_radii=RADII, resolution=128)
    assert result.cell_volume == pytest.approx(cell, rel=1e-12)
    assert result.probe_centre_volume == pytest.approx(fraction * cell, rel=0.01)
    assert result.accessible_volume + result.non_accessible_volume == pytest.approx(result.probe_centre_volume)
    if probe == 0.0:
        assert result.probe_occupiable_volume == pytest.approx(result.free_volume)
    else:
        assert result.probe_centre_volume < result.probe_occupiable_volume < result.free_volume
    assert result.psd_volumes.sum() == pytest.approx(result.free_volume, rel=1e-9)


def carved_lattice(path):
    """Simple cubic lattice (1 A, radius 0.9 A: no gap) in a 12 A cube without
    a channel along x through y = z = 6.5 and without a pocket around (3, 3, 9.5)."""
    kept = []
    for i in range(12):
        for j in range(12):
            for k in range(12):
                channel = np.hypot(j - 6.5, k - 6.5) < 2.0
                d = np.array([i, j, k]) - np.array([3.0, 3.0, 9.5])
                d -= 12 * np.round(d / 12)
                if not channel and np.linalg.norm(d) >= 2.2:
                    kept.append((i, j, k))
    path.write_text(f"{len(kept)}\nCUB 12\n" + "".join(f"Ar {i} {j} {k}\n" for i, j, k in kept))
    return np.array(kept, float)


def test_cli_lines_distribution_and_stored_group(cli, vk, tmp_path):
    structure = tmp_path / "carved.xyz"
    atoms = carved_lattice(structure)
    # The channel's free radius: from the axis to the nearest atom surface.
    channel_diameter = 2 * (np.hypot(atoms[:, 1] - 6.5, atoms[:, 2] - 6.5).min() - 0.9)
    out = run(cli, "pores", structure, "--cutoff", "0.9", "--probe", "0.3", "--resolution", "48",
              "--out", tmp_path / "carved", "--save").stdout
    values = {}
    for name in ("Probe-occupiable volume", "Accessible volume", "Non-accessible volume"):
        match = re.search(rf"^{name}: (\S+) A\^3 \((\S+) %\)$", out, re.M)
        assert match, (name, out)
        values[name] = float(match[1])
        assert float(match[2]) == pytest.approx(100 * values[name] / 12 ** 3, abs=1e-4)
    assert re.search(r"^Accessible surface area: \d+\.\d{4} A\^2$", out, re.M), out
    assert "\nPercolates: x yes, y no, z no\n" in out
    included = float(re.search(r"^Largest included sphere: (\S+) A$", out, re.M)[1])
    free = float(re.search(r"^Largest free sphere: (\S+) A$", out, re.M)[1])
    assert free == pytest.approx(channel_diameter, abs=1e-4)
    assert included > free
    assert values["Accessible volume"] > 0 and values["Non-accessible volume"] > 0

    # The distribution: bins of 0.1 A whose volumes add up to the free volume,
    # the cumulative column falling from 1; the stored group holds the same.
    rows = np.loadtxt(tmp_path / "carved_psd.txt")
    with h5py.File(tmp_path / "carved.hdf5", "r") as f:
        group = f["pores"]
        edges, volumes = group["psd_edges"][()], group["psd_volumes"][()]
        assert group["probe_radius"][()] == 0.3
        assert list(group["percolates"][()]) == [1, 0, 0]
        assert group["accessible_volume"][()] == pytest.approx(values["Accessible volume"], abs=1e-4)
        assert group["largest_free_sphere"][()] == pytest.approx(free, abs=1e-4)
        assert (group["radii"][()] == 0.9).all()
        free_volume = group["free_volume"][()]
    assert np.allclose(rows[:, 0], edges[:-1]) and np.allclose(rows[:, 1], edges[1:])
    assert np.allclose(rows[:, 2], volumes, atol=1e-6)
    assert rows[:, 2].sum() == pytest.approx(free_volume, rel=1e-6)
    assert rows[0, 4] == pytest.approx(1.0) and (np.diff(rows[:, 4]) <= 1e-12).all()
    assert np.allclose(rows[:, 5], volumes / 0.1, atol=1e-4)

    listing = run(cli, "results", tmp_path / "carved.hdf5").stdout
    assert re.search(r"pores\s+probe 0\.3 A, accessible", listing), listing
    stored = vk.ResultsFile(str(tmp_path / "carved.hdf5"))
    assert stored.pores.non_accessible_volume == pytest.approx(values["Non-accessible volume"], abs=1e-4)
    assert list(stored.pores.grid) == [48, 48, 48]


@pytest.mark.parametrize("args, message", [
    (["--probe", "-0.5"], "The probe radius must be a number >= 0 (A), not -0.5."),
    (["--probe", "0.5", "--cutoff", "Si=1.0"], "No cutoff radius for element 'Ar'."),
    (["--probe", "0.5", "--resolution", "2"],
     "The pore grid resolution must be 4 ... 2048 points along the longest axis, not 2."),
    (["--probe", "0.5", "--bin", "0"], "The pore-size bin width must be a number > 0 (A), not 0.0."),
])
def test_bad_input_is_refused_and_leaves_the_results_file(cli, tmp_path, args, message):
    structure = tmp_path / "carved.xyz"
    carved_lattice(structure)
    run(cli, "pores", structure, "--cutoff", "0.9", "--probe", "0.2", "--resolution", "24", "--save")
    before = (tmp_path / "carved.hdf5").read_bytes()
    result = run(cli, "pores", structure, *(["--cutoff", "0.9"] if "--cutoff" not in args else []), *args,
                 "--save", check=False)
    assert result.returncode == 1
    assert message in result.stderr
    assert (tmp_path / "carved.hdf5").read_bytes() == before


def test_probe_is_required(cli, tmp_path):
    result = run(cli, "pores", SAMPLE, check=False, cwd=tmp_path)
    assert result.returncode == 2
    assert "--probe" in result.stderr
