"""Large datasets of a results file are stored chunked and compressed; h5py reads
them as the values computed in memory before the save, and a file whose datasets
are all contiguous and uncompressed (as files were written before) still reads."""
import pathlib
import shutil

import h5py
import numpy as np
import pytest

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
KINDS = ("domains", "surface_cavities", "center_cavities")
FIELDS = ("volumes", "surface_areas", "mass_centers", "squared_gyration_radii", "asphericities")


@pytest.fixture(scope="module")
def saved(vk, tmp_path_factory):
    directory = tmp_path_factory.mktemp("compressed")
    structure = directory / SAMPLE.name
    shutil.copy(SAMPLE, structure)
    atoms = vk.read(structure)
    cavity = vk.cavities(atoms, resolution=96, cutoff_radii=2.8)
    path = directory / "sample.hdf5"
    vk.save_cavities(path, cavity)
    return atoms, cavity, path


def in_memory(cavity, kind):
    return getattr(cavity, kind)


def expect_equal_to_memory(group_of, atoms, cavity):
    """group_of(name) -> array as read; compares with the cavity computed in memory."""
    assert np.array_equal(group_of("atoms/positions"), atoms.positions)
    for kind in KINDS:
        memory = in_memory(cavity, kind)
        for field in FIELDS:
            expected = getattr(memory, field)
            if expected is not None:
                assert np.array_equal(group_of(f"{kind}/{field}"), expected), f"{kind}/{field}"
        assert len(memory.triangles) == memory.number
        for i, mesh in enumerate(memory.triangles):
            stored = group_of(f"{kind}/triangles{i}")
            # (2, T, 3, 3): the triangles' vertices, then their normals
            assert stored.ndim == 4 and stored.shape[0] == 2 and stored.size == np.asarray(mesh).size
            assert np.array_equal(stored.reshape(-1), np.asarray(mesh).reshape(-1)), f"{kind}/triangles{i}"


def test_h5py_reads_compressed_datasets_as_computed(saved):
    atoms, cavity, path = saved
    with h5py.File(path, "r") as f:
        large = []
        f.visititems(lambda name, obj: large.append(obj) if isinstance(obj, h5py.Dataset)
                     and obj.dtype.kind in "fiu" and obj.size * obj.dtype.itemsize >= 64 * 1024 else None)
        # the positions (8268 x 3 floats) and the largest meshes are above the threshold
        assert "/atoms/positions" in {d.name for d in large}
        assert any("triangles" in d.name for d in large)
        for d in large:
            assert d.compression == "gzip", d.name
            assert d.chunks is not None and np.prod(d.chunks) * d.dtype.itemsize <= 1 << 20, d.name
            assert d.id.get_storage_size() < d.size * d.dtype.itemsize, d.name
        small = f["cavity_setting/resolution"]
        assert small.compression is None and small[()] == 96
        expect_equal_to_memory(lambda name: f[name][()], atoms, cavity)


def test_uncompressed_file_still_reads(vk, saved, tmp_path):
    atoms, cavity, path = saved
    plain = tmp_path / "plain.hdf5"

    # Every dataset contiguous and without filters, attributes as they were.
    def copy_plain(source, target):
        for key, value in source.attrs.items():
            target.attrs[key] = value
        for name, obj in source.items():
            if isinstance(obj, h5py.Group):
                copy_plain(obj, target.create_group(name))
            else:
                data = obj[()]
                dataset = target.create_dataset(name, data=data, dtype=obj.dtype)
                for key, value in obj.attrs.items():
                    dataset.attrs[key] = value

    with h5py.File(path, "r") as source, h5py.File(plain, "w") as target:
        copy_plain(source, target)
    with h5py.File(plain, "r") as f:
        assert f["atoms/positions"].compression is None and f["atoms/positions"].chunks is None
    assert plain.stat().st_size > path.stat().st_size

    with vk.ResultsFile(path) as results:
        positions = np.array(results.atoms.positions)  # as the reader makes them (wrapped into the cell)
    with vk.ResultsFile(plain) as results:
        read = results.cavity
        assert read is not None and read.resolution == 96
        assert np.array_equal(results.atoms.positions, positions)
        for kind in KINDS:
            memory, stored = in_memory(cavity, kind), getattr(read, kind)
            assert stored.number == memory.number
            for field in FIELDS:
                expected = getattr(memory, field)
                if expected is not None:
                    assert np.array_equal(getattr(stored, field), expected), f"{kind}/{field}"
            for a, b in zip(stored.triangles, memory.triangles):
                assert np.array_equal(a, b)
