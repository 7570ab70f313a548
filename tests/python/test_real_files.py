"""Structure files written by the real programs read like the xyz they were made from.

LAMMPS (`lmp`) writes a dump with a triclinic box and scaled coordinates and a
data file; ASE writes .rmc6f, POSCAR and XDATCAR. Each must give the atoms,
cell and density of the original, and the same rings and g(r) from vitrel-cli.
Two models: the a-SiO2 glass sample (cubic cell) and ideal beta-cristobalite
in a sheared cell (b + a0 x, c + a0 y: lattice vectors of the crystal, so the
same crystal in a cell with real tilt factors)."""
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

ase = pytest.importorskip("ase")
import ase.io  # noqa: E402
from ase.io.lammpsdata import write_lammps_data  # noqa: E402

TEST_DATA = pathlib.Path(__file__).resolve().parents[1] / "data"
CRISTOBALITE = TEST_DATA / "beta-cristobalite_ideal_3x3x3.xyz"
CRISTOBALITE_A0 = 21.48 / 3


def read_vitrel_xyz(path):
    lines = pathlib.Path(path).read_text().splitlines()
    n = int(lines[0])
    kind, edge = lines[1].split()[:2]
    assert kind == "CUB"
    rows = [line.split() for line in lines[2:2 + n]]
    return ase.Atoms([r[0] for r in rows], positions=[[float(v) for v in r[1:4]] for r in rows],
                     cell=np.eye(3) * float(edge), pbc=True)


@pytest.fixture(scope="module")
def models(samples):
    glass_path = samples / "a-SiO2_8268_mbuild.xyz"
    crystal = read_vitrel_xyz(CRISTOBALITE)
    sheared = crystal.copy()
    a, b, c = np.array(crystal.cell)
    sheared.set_cell([a, b + CRISTOBALITE_A0 * np.array([1, 0, 0]), c + CRISTOBALITE_A0 * np.array([0, 1, 0])],
                     scale_atoms=False)
    sheared.wrap()
    glass = read_vitrel_xyz(glass_path)
    # Grouped by element, so that every writer keeps the atom order.
    grouped = [m[np.argsort(m.get_chemical_symbols(), kind="stable")] for m in (glass, sheared)]
    return {"glass": (grouped[0], glass_path), "sheared": (grouped[1], CRISTOBALITE)}


def lammps_files(atoms, directory):
    """A dump (triclinic box, xs ys zs, three frames) and a data file, both written by LAMMPS."""
    lmp = shutil.which("lmp")
    if lmp is None:
        pytest.skip("LAMMPS (lmp) is not installed: scripts/install-deps.sh --test")
    write_lammps_data(str(directory / "in.data"), atoms, specorder=["Si", "O"], atom_style="atomic")
    (directory / "in.lmp").write_text("""units metal
atom_style atomic
boundary p p p
read_data in.data
mass 1 28.0855
mass 2 15.9994
change_box all triclinic
pair_style zero 3.0
pair_coeff * *
dump 1 all custom 1 model.lammpstrj id type xs ys zs
dump_modify 1 format float %.17g
run 2
write_data model.data
""")
    subprocess.run([lmp, "-in", "in.lmp", "-log", "none", "-screen", "none"], cwd=directory, check=True)
    return directory / "model.lammpstrj", directory / "model.data"


def ase_files(atoms, directory):
    ase.io.write(directory / "model.rmc6f", atoms, format="rmc6f")
    ase.io.write(directory / "POSCAR", atoms, format="vasp", direct=True, vasp5=True)
    ase.io.write(directory / "XDATCAR", [atoms, atoms, atoms], format="vasp-xdatcar")
    return directory / "model.rmc6f", directory / "POSCAR", directory / "XDATCAR"


def cell_parameters(vectors):
    lengths = np.linalg.norm(vectors, axis=1)
    angles = [np.degrees(np.arccos(np.dot(vectors[i], vectors[j]) / (lengths[i] * lengths[j])))
              for i, j in ((1, 2), (2, 0), (0, 1))]
    return np.concatenate([lengths, angles])


def rings_histogram(cli, path, *extra):
    out = subprocess.run([str(cli), "rings", "--type", "primitive", str(path), *extra], capture_output=True,
                         text=True, check=True).stdout
    # The histogram (the line before it counts every ring found, kept or not).
    rest = out[out.index("Rings:"):]
    return rest[rest.index("\n"):]


def pair_distribution(cli, path, prefix, *extra):
    subprocess.run([str(cli), "pdf", str(path), "--out", str(prefix), *extra], capture_output=True, text=True,
                   check=True)
    rows = [line.split(",") for line in pathlib.Path(f"{prefix}_r.txt").read_text().splitlines()
            if line.count(",") >= 4 and line.lstrip()[:1] in "-0123456789"]
    return np.array([[float(v) for v in row] for row in rows])


def assert_same_structure(vk, path, reference, frame=0, **kwargs):
    atoms = vk.read(path, frame=frame, **kwargs)
    assert atoms.number == len(reference)
    assert sorted(atoms.elements) == sorted(reference.get_chemical_symbols())
    vectors = atoms.cell.lattice_vectors
    np.testing.assert_allclose(cell_parameters(vectors), reference.cell.cellpar(), rtol=1e-9, atol=1e-9)
    np.testing.assert_allclose(atoms.cell.volume, reference.get_volume(), rtol=1e-9)
    # The same atoms up to a whole rotation of the cell (LAMMPS and RMCProfile
    # put a along x): compare fractional positions modulo 1, per element (the
    # writers group atoms by element but keep their order within one).
    mine = np.linalg.solve(vectors.T, atoms.positions.T).T
    theirs = reference.get_scaled_positions(wrap=True)
    for element in set(atoms.elements):
        a = np.array([f for f, e in zip(mine, atoms.elements) if e == element])
        b = np.array([f for f, e in zip(theirs, reference.get_chemical_symbols()) if e == element])
        d = (a - b + 0.5) % 1.0 - 0.5
        assert np.abs(d).max() < 1e-6


@pytest.mark.parametrize("model", ["glass", "sheared"])
def test_files_of_the_real_programs_read_like_the_xyz(cli, vk, models, model, tmp_path):
    reference, xyz = models[model]
    dump, data = lammps_files(reference, tmp_path)
    assert "xy xz yz" in dump.read_text().split("ITEM: ATOMS")[0]
    rmc6f, poscar, xdatcar = ase_files(reference, tmp_path)
    if model == "sheared":
        header = dump.read_text().split("ITEM: ATOMS")[0].splitlines()
        assert float(header[5].split()[2]) == pytest.approx(CRISTOBALITE_A0)  # xy
        assert float(header[7].split()[2]) == pytest.approx(CRISTOBALITE_A0)  # yz

    # Rings that wind around the periodic cell depend on its shape; the rings
    # of the crystal itself close in real space.
    ring_options = ["--closed-only"] if model == "sheared" else []
    expected_rings = rings_histogram(cli, xyz, *ring_options)
    expected_gr = pair_distribution(cli, xyz, tmp_path / "xyz")
    cases = [(dump, ["--types", "1=Si,2=O"], {"types": {1: "Si", 2: "O"}}), (data, [], {}),
             (rmc6f, [], {}), (poscar, [], {}), (xdatcar, ["--frame", "2"], {"frame": 2})]
    for path, options, kwargs in cases:
        assert_same_structure(vk, path, reference, **kwargs)
        assert rings_histogram(cli, path, *ring_options, *options) == expected_rings, path.name
        gr = pair_distribution(cli, path, tmp_path / path.name.replace(".", "_"), *options)
        # g(r) reaches half the cell's narrowest width: less for the sheared cell.
        n = len(gr)
        assert n == len(expected_gr) if model == "glass" else 0.8 * len(expected_gr) < n <= len(expected_gr)
        np.testing.assert_array_equal(gr[:, 0], expected_gr[:n, 0])
        # A pair distance on a bin edge may fall into the neighbouring bin after
        # rounding: compare the running sums, which such a move barely changes.
        expected = np.cumsum(expected_gr[:n, 1:], axis=0)
        np.testing.assert_allclose(np.cumsum(gr[:, 1:], axis=0), expected, atol=1e-3 * np.abs(expected).max())


def test_lammps_dump_frames_and_masses(cli, models, tmp_path):
    reference, _ = models["sheared"]
    dump, data = lammps_files(reference, tmp_path)
    info = subprocess.run([str(cli), "info", str(dump), "--types", "1=Si,2=O"], capture_output=True, text=True,
                          check=True).stdout
    assert "Frames:          3" in info
    assert (tmp_path / "model.elm").read_text() == "Si\nO\n"  # remembered for the next reading
    # model.data would find model.elm too: the guess is for a file without one.
    alone = shutil.copy(data, tmp_path / "alone.data")
    guessed = subprocess.run([str(cli), "info", str(alone)], capture_output=True, text=True, check=True)
    assert "guessed from their masses: 1=Si (28.0855), 2=O (15.9994)" in guessed.stdout + guessed.stderr


def test_compressed_files_read_like_the_plain_file(cli, models, tmp_path):
    import bz2
    import gzip
    import lzma
    _, xyz = models["glass"]
    expected = rings_histogram(cli, xyz)
    for suffix, module in ((".gz", gzip), (".bz2", bz2), (".xz", lzma)):
        packed = tmp_path / ("model.xyz" + suffix)
        packed.write_bytes(module.compress(xyz.read_bytes()))
        assert rings_histogram(cli, packed, "--save").startswith(expected)
        assert (tmp_path / "model.hdf5").is_file()  # named after the uncompressed stem
        (tmp_path / "model.hdf5").unlink()
    broken = tmp_path / "broken.xyz.gz"
    broken.write_bytes(gzip.compress(xyz.read_bytes())[:5000])
    result = subprocess.run([str(cli), "info", str(broken)], capture_output=True, text=True)
    assert result.returncode != 0
    assert "broken.xyz.gz: not readable as gzip data: the data ends early" in result.stdout + result.stderr


def test_ase_round_trip(vk, models):
    reference, _ = models["sheared"]
    atoms = vk.from_ase(reference)
    back = atoms.to_ase()
    assert back.get_chemical_symbols() == reference.get_chemical_symbols()
    np.testing.assert_array_equal(np.array(back.cell), np.array(reference.cell))
    assert back.pbc.all()
    # VITREL wraps into its cell centred on the origin: the same points modulo lattice vectors.
    d = np.linalg.solve(np.array(reference.cell).T, (back.positions - reference.positions).T).T
    np.testing.assert_allclose(d, np.round(d), atol=1e-9)
    molecule = vk.from_ase(ase.Atoms("H2O", positions=[[0, 0, 0], [0.96, 0, 0], [-0.24, 0.93, 0]]))
    assert molecule.cell.to_string() == "NON"
    np.testing.assert_array_equal(molecule.to_ase().positions, [[0, 0, 0], [0.96, 0, 0], [-0.24, 0.93, 0]])
    with pytest.raises(ValueError, match="periodic in all three directions or in none"):
        vk.from_ase(ase.Atoms("H", positions=[[0, 0, 0]], cell=[5, 5, 5], pbc=[True, True, False]))
