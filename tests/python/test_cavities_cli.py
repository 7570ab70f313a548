"""vitrel-cli cavities: the summary, the text exports, the results file groups
read with h5py, and refused input."""
import shutil
import subprocess

import h5py
import numpy as np
import pytest

SAMPLES = __import__("pathlib").Path(__file__).resolve().parents[2] / "data" / "structures"


def run(cli, *args, cwd=None):
    return subprocess.run([str(cli), "cavities", *map(str, args)], capture_output=True, text=True, cwd=cwd)


@pytest.fixture
def silica(tmp_path):
    path = tmp_path / "silica.xyz"
    shutil.copy(SAMPLES / "a-SiO2_8268_mbuild.xyz", path)
    return path


def table(stdout):
    rows = {}
    for line in stdout.splitlines():
        for name in ("Domains", "Surface-based cavities", "Center-based cavities"):
            if line.startswith(name):
                number, volume, percent = line[len(name):].split()
                rows[name] = (int(number), float(volume), float(percent))
    return rows


def test_summary_exports_and_saved_groups(cli, silica, tmp_path):
    result = run(cli, silica, "--resolution", 64, "--cutoff", "2.8", "--gyration", "--save",
                 "--out", tmp_path / "out", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "Step length:     0.833333 A" in result.stdout
    assert "Grid:            64 x 64 x 64" in result.stdout
    rows = table(result.stdout)
    assert set(rows) == {"Domains", "Surface-based cavities", "Center-based cavities"}
    for number, volume, percent in rows.values():
        assert number > 0
        assert percent == pytest.approx(100 * volume / 125000.0, abs=1e-4)

    with h5py.File(tmp_path / "silica.hdf5", "r") as f:
        assert f["cavity_setting/resolution"][()] == 64
        assert f["cavity_setting/cutoff_radii"][()] == 2.8
        domains = f["domains"]
        n = int(domains.attrs["number"])
        assert n == rows["Domains"][0]
        assert domains["centers"].shape == (n, 3) and domains["centers"].dtype == np.int32
        assert domains["volumes"].shape == (n,)
        assert np.sum(domains["volumes"][()]) == pytest.approx(rows["Domains"][1], abs=1e-3)
        assert domains["triangles0"].shape[0] == 2 and domains["triangles0"].shape[2:] == (3, 3)
        assert domains["mass_centers"].shape == (n, 3)
        assert f["critical_domains"].dtype == np.int64
        for kind, name in (("surface_cavities", "Surface-based cavities"), ("center_cavities", "Center-based cavities")):
            group = f[kind]
            m = int(group.attrs["number"])
            assert m == rows[name][0]
            members = np.concatenate([group[f"multicavities{i}"][()] for i in range(m)])
            assert sorted(members.tolist()) == list(range(n))  # every domain in exactly one cavity
            assert group["characteristic_radii"].shape == (n,)
            assert group["anisotropies"].shape == (m,)
        assert f["atoms/positions"].shape == (8268, 3)

    volumes = (tmp_path / "out-domain_volumes.txt").read_text().splitlines()
    assert len(volumes) == rows["Domains"][0]
    assert volumes[0].split()[0] == "1"
    centers = (tmp_path / "out-domain_centers.txt").read_text().splitlines()
    assert len(centers[0].split()) == 4
    indices = (tmp_path / "out-surface_cavities_domain_indices.txt").read_text().splitlines()
    assert len(indices) == rows["Surface-based cavities"][0]
    assert (tmp_path / "out-center_cavities_centers_of_mass.txt").read_text().startswith("1 [")


def test_save_replaces_only_the_cavity_groups(cli, silica, tmp_path):
    results = tmp_path / "silica.hdf5"
    assert run(cli, silica, "--resolution", 32, "--save", cwd=tmp_path).returncode == 0
    pdf = subprocess.run([str(cli), "pdf", str(silica), "--save"], capture_output=True, text=True, cwd=tmp_path)
    assert pdf.returncode == 0, pdf.stderr
    with h5py.File(results, "r") as f:
        gr = f["pdf/gr_neutron"][()]
    result = run(cli, silica, "--resolution", 40, "--cutoff", "Si=2.0,O=1.6", "--save", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "kept" not in result.stdout
    assert sorted(p.name for p in tmp_path.glob("silica*.hdf5")) == ["silica.hdf5"]
    with h5py.File(results, "r") as f:
        assert np.array_equal(f["pdf/gr_neutron"][()], gr)
        assert f["cavity_setting/resolution"][()] == 40
        rows = sorted(tuple(x.decode() for x in row) for row in f["cavity_setting/cutoff_radii"][()])
        assert rows == [("O", "1.6"), ("Si", "2.0")]
        assert np.isnan(f["surface_cavities/mass_centers"][()])  # no shapes without --gyration


@pytest.mark.parametrize("args, message", [
    (["--resolution", "4"], "ValueError: The cavity resolution must be at least 6 (got 4)."),
    (["--cutoff", "-1"], "ValueError: Cutoff radii must be positive numbers: the radius is -1.0."),
    (["--cutoff", "Si=2.0"], "KeyError: No cutoff radius for element 'O'."),
    (["--cutoff", "big"], "ValueError: --cutoff expects a number or Symbol=radius pairs, not 'big'."),
])
def test_refused_input(cli, silica, tmp_path, args, message):
    result = run(cli, silica, "--save", *args, cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr.strip() == message
    assert not (tmp_path / "silica.hdf5").exists()


def test_a_file_without_a_cell_is_refused(cli, tmp_path):
    path = tmp_path / "loose.xyz"
    path.write_text("2\nno cell here\nSi 0 0 0\nO 1.6 0 0\n")
    result = run(cli, path)
    assert result.returncode == 1
    assert "Cavities need a periodic cell" in result.stderr
