"""Results files written by the program, read with h5py, and the other way round."""
import math
import pathlib
import subprocess

import h5py
import numpy as np
import pytest

COVALENT = {"O": 0.66, "Na": 1.66, "Si": 1.11}


@pytest.fixture(scope="module")
def written(fixture_writer, tmp_path_factory):
    directory = tmp_path_factory.mktemp("written")
    subprocess.run([str(fixture_writer), str(directory)], check=True)
    return directory


def is_utf8_text(dataset):
    info = h5py.check_string_dtype(dataset.dtype)
    return info is not None and info.encoding == "utf-8" and info.length is None


def texts(dataset):
    return [v.decode() if isinstance(v, bytes) else v for v in np.asarray(dataset[()]).ravel()]


def test_structure_part(written):
    with h5py.File(written / "glass.hdf5", "r") as f:
        for name, expected in (("name", "vitrelkit"), ("version", "0.7.1")):
            assert is_utf8_text(f[name]) and f[name].shape == (1,)
            assert texts(f[name]) == [expected]
        atoms = f["atoms"]
        assert atoms["positions"].dtype == np.float64 and atoms["positions"].shape == (4, 3)
        # the Na atom at 3,3,3 stays; positions are wrapped into the centred cube
        assert np.allclose(atoms["positions"][3], [3, 3, 3])
        assert atoms["radii"].dtype == np.float64 and np.all(atoms["radii"][()] == 2.8)
        assert is_utf8_text(atoms["elements"]) and texts(atoms["elements"]) == ["Si", "O", "O", "Na"]
        assert texts(atoms["volume"]) == ["CUB 10.000000"]
        assert list(atoms["volume_origin"][()]) == [-5.0, -5.0, -5.0]
        rows = [texts(atoms["bond_lengths"])[i:i + 3] for i in range(0, 18, 3)]
        pairs = [("O", "O"), ("O", "Na"), ("O", "Si"), ("Na", "Na"), ("Na", "Si"), ("Si", "Si")]
        assert rows == [[a, b, repr(COVALENT[a] + COVALENT[b])] for a, b in pairs]
        original = f["original_data"]
        assert original["file_name"].compression == "gzip"
        assert texts(original["file_name"]) == ["glass.xyz"]
        assert texts(original["structure_text"])[0].startswith("4\nCUB 10.0\n")


def test_rings_and_cavities(written):
    with h5py.File(written / "glass.hdf5", "r") as f:
        guttman = f["rings_guttman/indexes"]
        assert guttman.dtype == np.int64
        assert guttman[()].tolist() == [[0, 1, 2, 3, 0, 1], [0, 1, 2, 3, -1, -1]]
        king = f["rings_king/indexes"]
        assert king.dtype == np.float64 and king.shape == (0,)
        assert "rings_primitive" not in f

        setting = f["cavity_setting"]
        assert setting["resolution"].dtype == np.int64 and setting["resolution"].shape == ()
        assert setting["resolution"][()] == 64
        assert [texts(setting["cutoff_radii"])[i:i + 2] for i in range(0, 6, 2)] == [
            ["Na", "2.2"], ["O", "1.5"], ["Si", "2.0"]]
        assert f["critical_domains"].dtype == np.int64 and f["critical_domains"][()].tolist() == [1]

        domains = f["domains"]
        ts = domains.attrs["timestamp"]
        assert (ts.decode() if isinstance(ts, bytes) else ts) == "2024-03-04 05:06:07.890000"
        assert domains.attrs["number"] == 2 and domains.attrs["number"].dtype == np.int64
        assert domains["triangles0"].shape == (2, 2, 3, 3)
        assert domains["triangles0"][1, 0, 0, 0] == 18 * 0.5  # the normals plane starts at value 18
        assert domains["triangles1"].shape == (2, 0, 3, 3)
        assert domains["centers"].dtype == np.int32 and domains["centers"][()].tolist() == [[1, 2, 3], [4, 5, 6]]
        assert domains["mass_centers"].shape == (2, 3)
        assert domains["characteristic_radii"][()].tolist() == [0.7, 0.8]
        assert domains["cyclic_area_indices"].dtype == np.int32

        surface = f["surface_cavities"]
        assert surface["multicavities0"].dtype == np.int32 and surface["multicavities0"][()].tolist() == [0, 1]
        for field in ("mass_centers", "squared_gyration_radii", "asphericities", "acylindricities",
                      "anisotropies"):
            assert surface[field].shape == () and math.isnan(surface[field][()])
        assert surface["cyclic_area_indices"].dtype == np.float64 and surface["cyclic_area_indices"].shape == (0,)
        assert "center_cavities" not in f


def test_analysis_groups(written):
    with h5py.File(written / "glass.hdf5", "r") as f:
        pdf = f["pdf"]
        for name, value in (("dr", 0.05), ("dq", 0.1), ("qmin", 0.3), ("qmax", 0.5)):
            assert pdf[name].shape == () and pdf[name].dtype == np.float64 and pdf[name][()] == value
        assert pdf["partial_gr"].shape == (2, 6) and pdf["partial_sq"].shape == (3, 6)
        assert pdf["sq_xray"][()].tolist() == [2, 2, 2]

        cn = f["coordination_number"]
        assert is_utf8_text(cn["elements"]) and texts(cn["elements"]) == ["Na", "O", "Si"]
        assert cn["coord_num"].dtype == np.int64 and cn["list_counts"].shape == (3, 3)

        ba = f["bond_angle"]
        assert ba["nth"].dtype == np.int64 and ba["nth"][()] == 2
        assert texts(ba["trios"]) == ["O", "Si", "O"] and ba["trios"].shape == (1, 3)

        t = f["tetrahedra"]
        assert t["list_idx_center"][()].tolist() == [[0, 3], [2, -1]]
        assert t["list_q"][()].tolist() == [[0.9, 0.5], [0.25, 10.0]]
        assert texts(t["list_cc_dist"]) == ["Si", "O", "2.0", "Na", "O", "3.0"]


def test_frame_wise_file(written):
    with h5py.File(written / "frames.hdf5", "r") as f:
        info = f["info"]
        assert info.attrs["num_frames"] == 1
        volume = info.attrs["volume"]
        assert (volume.decode() if isinstance(volume, bytes) else volume) == "CUB 10.0"
        assert texts(info["resolution64/domains"]) == ["2024-03-04 05:06:07.890000"]
        assert texts(info["resolution64/center_cavities"]) == ["2024-03-04 05:06:07"]
        frame = f["atoms/frame0"]
        assert frame["positions"].shape == (4, 3)
        assert texts(frame["elements"]) == ["Si", "O", "O", "Na"]
        assert frame["bond_lengths"].shape == (6, 3)
        volume = f["atoms"].attrs["volume"]
        assert (volume.decode() if isinstance(volume, bytes) else volume) == "CUB 10.000000"
        group = f["results/frame0/resolution64"]
        assert set(group) == {"domains", "surface_cavities", "center_cavities"}
        assert group["domains/centers"].dtype == np.int32


def layout(path):
    """Every group and dataset of a file: kind, type, shape, values and attributes."""
    found = {}

    def attributes(obj):
        return {k: np.asarray(v).tolist() for k, v in obj.attrs.items()}

    def visit(name, obj):
        if isinstance(obj, h5py.Group):
            found[name] = ("group", attributes(obj))
        else:
            value = obj[()]
            values = texts(obj) if h5py.check_string_dtype(obj.dtype) else np.asarray(value).tolist()
            found[name] = ("dataset", obj.dtype.str, h5py.check_string_dtype(obj.dtype), obj.shape,
                           obj.compression, repr(values), attributes(obj))  # repr: NaN equals NaN

    with h5py.File(path, "r") as f:
        found["/"] = ("group", attributes(f))
        f.visititems(visit)
    return found


OLD_FILE = pathlib.Path(__file__).resolve().parents[1] / "data" / "glass_written_by_0.7.1.hdf5"


def test_writers_keep_the_layout_of_files_written_by_version_0_7_1(written):
    # The same records, written before and after the writers moved into one table.
    old, new = layout(OLD_FILE), layout(written / "glass.hdf5")
    assert sorted(old) == sorted(new)
    for name in old:
        assert old[name] == new[name], name


def test_program_reads_files_written_by_version_0_7_1(cli, tmp_path):
    result = subprocess.run([str(cli), "results", str(OLD_FILE)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    # What write_results_fixture stored: two Guttman rings of 6 and 4 atoms, an
    # empty King list, 2 domains (1 critical), 1 surface cavity, and the analysis groups.
    for line in ("  guttman    2 rings (size:count) 4:1 6:1", "  king       0 rings", "  primitive  -",
                 "Cavities:        resolution 64, cutoff radii Na: 2.2, O: 1.5, Si: 2",
                 "  domains          2", "  critical domains 1", "  surface cavities 1", "  center cavities  -",
                 "  pdf                  2 r points (dr 0.05), 3 Q points (0.3 ... 0.5)",
                 "  coordination_number  3 elements, coordination 0 ... 2",
                 "  bond_angle           1 triplets, 2 bins",
                 "  tetrahedra           2 centre-corner pairs, 3 tetrahedra"):
        assert line in out.splitlines(), line


def test_program_reads_a_file_written_by_h5py(cli, tmp_path):
    path = tmp_path / "made_by_h5py.hdf5"
    text = h5py.string_dtype()
    with h5py.File(path, "w") as f:
        f.create_dataset("name", data=["vitrelkit"], dtype=text)
        f.create_dataset("version", data=["0.7.1"], dtype=text)
        atoms = f.create_group("atoms")
        atoms["positions"] = np.array([[0.0, 0.0, 0.0], [1.6, 0.0, 0.0], [0.0, 1.6, 0.0]])
        atoms["radii"] = np.full(3, 2.8)
        atoms["elements"] = np.array([b"Si", b"O", b"O"])  # fixed-length strings, as numpy writes them
        atoms.create_dataset("volume", data=["CUB 12.0"], dtype=text)
        atoms["volume_origin"] = np.array([-6.0, -6.0, -6.0])
        atoms.create_dataset("bond_lengths", data=[["O", "O", "1.4"], ["O", "Si", "1.9"], ["Si", "Si", "2.5"]],
                             dtype=text)
        f["rings_primitive/indexes"] = np.array([[0, 1, 2, -1], [2, 1, 0, 1]], dtype=np.int64)
        setting = f.create_group("cavity_setting")
        setting["resolution"] = np.int64(32)
        setting["cutoff_radii"] = 2.5
        f["critical_domains"] = np.array([], dtype=np.int64)
        domains = f.create_group("domains")
        domains.attrs["timestamp"] = "2024-01-02 03:04:05"
        domains.attrs["number"] = np.int64(1)
        domains["volumes"] = np.array([3.0])
        domains["surface_areas"] = np.array([5.0])
        domains["triangles0"] = np.zeros((2, 0, 3, 3))
        domains["centers"] = np.array([[1, 1, 1]], dtype=np.int32)
        for field in ("mass_centers", "squared_gyration_radii", "asphericities", "acylindricities",
                      "anisotropies", "characteristic_radii"):
            domains[field] = np.nan
        domains["cyclic_area_indices"] = np.array([], dtype=np.float64)
        pdf = f.create_group("pdf")
        for name, value in (("dr", 0.05), ("dq", 0.05), ("qmin", 0.3), ("qmax", 25.0)):
            pdf[name] = value
        pdf["r"] = np.arange(10) * 0.05
        pdf["q"] = np.arange(5) * 0.05
        pdf["partial_gr"] = np.zeros((10, 3))
        for name in ("gr_neutron", "Gr_neutron", "Tr_neutron", "Nr_neutron"):
            pdf[name] = np.zeros(10)
        pdf["partial_sq"] = np.zeros((5, 3))
        pdf["sq_neutron"] = np.zeros(5)
        pdf["sq_xray"] = np.zeros(5)

    result = subprocess.run([str(cli), "results", str(path)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert "Atoms:           3" in out
    assert "Cell:            CUB 12.000000" in out
    assert "O  - Si : 1.90" in out
    assert "primitive  2 rings (size:count) 3:1 4:1" in out
    assert "resolution 32, cutoff radii 2.5" in out
    assert "domains          1" in out
    assert "pdf                  10 r points" in out
    assert "coordination_number  -" in out


def test_program_refuses_files_that_are_not_results_files(cli, tmp_path):
    cases = {"text.hdf5": b"plain text\n", "empty.hdf5": b""}
    for name, content in cases.items():
        (tmp_path / name).write_bytes(content)
    with h5py.File(tmp_path / "other.hdf5", "w") as f:
        f["something"] = np.arange(3)
    for name in (*cases, "other.hdf5"):
        result = subprocess.run([str(cli), "results", str(tmp_path / name)], capture_output=True, text=True,
                                timeout=60)
        assert result.returncode == 1, name
        assert result.stderr.startswith("FileError: Cannot read results."), (name, result.stderr)
