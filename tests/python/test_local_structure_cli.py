"""vitrel-cli coord, angles, polyhedra, composition and bonds against
independent numpy computations (nearest images found among all 27 periodic
images, every pair of atoms examined): coordination histograms, bond-angle
distributions and tetrahedral order on the a-SiO2 sample and on a random
triclinic structure, read back from the groups the commands save; molar masses
summed by hand; the bond suggestion checked against the pair distances of the
sample; --save replacing one group; --bond on every structure command; bad input
refused with a clear message and nothing changed."""
import math
import pathlib
import re
import shutil
import subprocess

import h5py
import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
Z = {"O": 8, "Si": 14}
DEFAULT_BONDS = {("O", "O"): 1.32, ("O", "Si"): 1.77, ("Si", "Si"): 2.22}


def run(cli, *args, cwd=None, check=True):
    result = subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, timeout=600, cwd=cwd)
    if check:
        assert result.returncode == 0, result.stderr
    return result


def read_xyz(path):
    lines = path.read_text().splitlines()
    n = int(lines[0])
    cell = lines[1].split()
    if cell[0] == "CUB":
        lattice = np.eye(3) * float(cell[1])
    else:
        assert cell[0] == "TRI"
        lattice = np.array([float(v) for v in cell[1:10]]).reshape(3, 3)  # rows are the lattice vectors
    rows = [line.split() for line in lines[2:2 + n]]
    return [r[0] for r in rows], np.array([[float(v) for v in r[1:4]] for r in rows]), lattice


def write_xyz(path, elements, positions, lattice):
    cell = "TRI " + " ".join(f"{v:.10f}" for v in lattice.reshape(-1))
    body = "".join(f"{e} {p[0]:.10f} {p[1]:.10f} {p[2]:.10f}\n" for e, p in zip(elements, positions))
    path.write_text(f"{len(elements)}\n{cell}\n{body}")


def nearest_images(positions, lattice, i):
    """Vectors from atom i to the nearest image of every atom: the shortest of
    all 27 images of each difference (no folding of fractional coordinates);
    in an orthogonal cell each component rounded to the nearest edge multiple."""
    if np.count_nonzero(lattice - np.diag(np.diag(lattice))) == 0:  # orthogonal: the plain minimum image
        v = positions - positions[i]
        edges = np.diag(lattice)
        v -= edges * np.round(v / edges)
        return v, np.sqrt(np.einsum("ij,ij->i", v, v))
    inverse = np.linalg.inv(lattice)
    frac = (positions - positions[i]) @ inverse
    frac -= np.floor(frac)  # 0 ... 1
    best = None
    for shift in np.array(np.meshgrid([-1, 0, 1], [-1, 0, 1], [-1, 0, 1])).T.reshape(-1, 3):
        v = (frac + shift) @ lattice
        d = np.einsum("ij,ij->i", v, v)
        if best is None:
            best_v, best = v, d
        else:
            closer = d < best
            best_v[closer], best[closer] = v[closer], d[closer]
    return best_v, np.sqrt(best)


def bonded_neighbours(elements, positions, lattice, lengths):
    """Per atom: (indices, vectors) of the atoms within the bond length of the pair."""
    kinds = sorted(set(elements), key=lambda e: Z[e])
    table = np.zeros((len(kinds), len(kinds)))
    for (a, b), length in lengths.items():
        table[kinds.index(a), kinds.index(b)] = table[kinds.index(b), kinds.index(a)] = length
    k = np.array([kinds.index(e) for e in elements])
    out = []
    for i in range(len(elements)):
        v, d = nearest_images(positions, lattice, i)
        keep = (d <= table[k[i], k]) & (np.arange(len(elements)) != i)
        out.append((np.nonzero(keep)[0], v[keep]))
    return kinds, k, out


def reference_coordination(elements, neighbours, kinds, k):
    cn = np.array([len(idx) for idx, _ in neighbours])
    numbers = list(range(cn.min(), cn.max() + 1))
    counts = np.array([[np.sum((k == e) & (cn == c)) for c in numbers] for e in range(len(kinds))], dtype=float)
    return numbers, counts


def reference_angles(neighbours, kinds, k, nth):
    """Rows normalised to sum 1 (no sine division) per kept triplet name."""
    n = len(kinds)
    delta = 180.0 / nth
    counts = {}
    for i, (idx, vectors) in enumerate(neighbours):
        for a in range(len(idx)):
            for b in range(a + 1, len(idx)):
                u, w = vectors[a], vectors[b]
                c = max(-1.0, min(1.0, float(u @ w) / math.sqrt(float(u @ u) * float(w @ w))))
                theta = math.degrees(math.acos(c))
                bin_ = min(nth, max(0, math.ceil((theta - delta / 2) / delta)))
                t1, t3 = max(k[idx[a]], k[idx[b]]), min(k[idx[a]], k[idx[b]])
                name = f"{kinds[t1]}-{kinds[k[i]]}-{kinds[t3]}"
                counts.setdefault(name, np.zeros(nth + 1))[bin_] += 1
    order = [f"{kinds[t1]}-{kinds[t2]}-{kinds[t3]}" for t1 in range(n) for t2 in range(n) for t3 in range(t1 + 1)]
    names = [name for name in order if name in counts]
    return names, np.array([counts[name] / counts[name].sum() for name in names])


def reference_q(elements, positions, lattice, centre, corner, rmax):
    centres, qs = [], []
    for i, e in enumerate(elements):
        if e != centre:
            continue
        v, d = nearest_images(positions, lattice, i)
        keep = (d <= rmax) & (np.array(elements) == corner) & (np.arange(len(elements)) != i)
        if keep.sum() != 4:
            continue
        u = v[keep] / d[keep][:, None]
        cosines = [u[a] @ u[b] for a in range(4) for b in range(a + 1, 4)]
        centres.append(i)
        qs.append(1 - 3 / 8 * sum((c + 1 / 3) ** 2 for c in cosines))
    return centres, qs


@pytest.fixture(scope="module")
def triclinic(tmp_path_factory):
    """150 random atoms (Si, O) in a skewed cell; bonds up to 2.2 A, within half its smallest width."""
    rng = np.random.default_rng(5)
    lattice = np.array([[11.0, 0.0, 0.0], [4.0, 10.5, 0.0], [-3.0, 2.5, 10.0]])
    frac = rng.random((150, 3))
    elements = ["Si" if i % 3 == 0 else "O" for i in range(150)]
    path = tmp_path_factory.mktemp("triclinic") / "random.xyz"
    write_xyz(path, elements, frac @ lattice, lattice)
    widths = [abs(np.linalg.det(lattice)) / np.linalg.norm(np.cross(lattice[a], lattice[b]))
              for a, b in ((0, 1), (1, 2), (2, 0))]
    assert min(widths) / 2 > 2.2
    return path


CASES = {
    "sample": (SAMPLE, DEFAULT_BONDS, []),
    "triclinic": (None, {("O", "O"): 1.8, ("O", "Si"): 2.0, ("Si", "Si"): 2.2},
                  ["--bond", "O-O=1.8", "--bond", "Si-O=2.0", "--bond", "Si-Si=2.2"]),
}


@pytest.mark.parametrize("case", CASES)
def test_coordination_and_angles_agree_with_numpy(cli, tmp_path, triclinic, case):
    source, lengths, bond_args = CASES[case]
    path = tmp_path / (source or triclinic).name
    shutil.copy(source or triclinic, path)
    elements, positions, lattice = read_xyz(path)
    kinds, k, neighbours = bonded_neighbours(elements, positions, lattice, lengths)

    table = run(cli, "coord", path, "--save", "--table", *bond_args).stdout
    run(cli, "angles", path, "--bins", 50, "--save", *bond_args)
    with h5py.File(path.with_suffix(".hdf5"), "r") as f:
        elems = [e.decode() for e in f["coordination_number/elements"][()]]
        coord_num = list(f["coordination_number/coord_num"][()])
        list_counts = f["coordination_number/list_counts"][()]
        nth = int(f["bond_angle/nth"][()])
        cth = f["bond_angle/cth"][()]
        ncth = f["bond_angle/ncth"][()]
        trios = ["-".join(t.decode() for t in row) for row in f["bond_angle/trios"][()]]
        stored_bonds = {(r[0].decode(), r[1].decode()): float(r[2]) for r in f["atoms/bond_lengths"][()]}

    numbers, counts = reference_coordination(elements, neighbours, kinds, k)
    assert elems == kinds
    assert coord_num == numbers
    np.testing.assert_array_equal(list_counts, counts)

    # The neighbour table's average per ordered pair: neighbours of kind b per atom of kind a.
    averages = [float(v) for v in re.findall(r"Average coordination\s+(\S+)", table)]
    expected = [np.mean([np.sum(k[idx] == b) for idx, _ in (neighbours[i] for i in np.nonzero(k == a)[0])])
                for a in range(len(kinds)) for b in range(len(kinds))]
    np.testing.assert_allclose(averages, expected, rtol=0, atol=0.005)

    names, rows = reference_angles(neighbours, kinds, k, 50)
    assert nth == 50
    np.testing.assert_allclose(cth, np.arange(51) * 3.6, rtol=0, atol=1e-12)
    assert trios == names
    np.testing.assert_allclose(ncth, rows, rtol=0, atol=1e-12)
    assert stored_bonds == lengths

    # --sine divides by each bin's share (cos low - cos high) / 2 of the sphere; the end bins are half as wide.
    run(cli, "angles", path, "--bins", 50, "--sine", "--out", tmp_path / "sine", *bond_args)
    exported = np.loadtxt(tmp_path / "sine_bond_angles.txt", delimiter=",", comments="#")
    edges = np.radians(np.clip((np.arange(52) - 0.5) * 3.6, 0, 180))
    share = (np.cos(edges[:-1]) - np.cos(edges[1:])) / 2
    np.testing.assert_allclose(exported[:, 1:], (rows / share).T, rtol=1e-6, atol=1e-7)
    if case == "sample":
        # The Si-O-Si maximum of silica lies near 150 degrees, not in the last bin.
        top = exported[np.argmax(exported[:, 1 + names.index("Si-O-Si")]), 0]
        assert 140 <= top <= 160, top


@pytest.mark.parametrize("case", CASES)
def test_tetrahedral_order_agrees_with_numpy(cli, tmp_path, triclinic, case):
    source, _, _ = CASES[case]
    path = tmp_path / (source or triclinic).name
    shutil.copy(source or triclinic, path)
    elements, positions, lattice = read_xyz(path)
    out = run(cli, "polyhedra", path, "--center", "Si", "--corner", "O", "--rmax", "2.0", "--save",
              "--out", tmp_path / "q").stdout
    centres, qs = reference_q(elements, positions, lattice, "Si", "O", 2.0)
    assert f"Number of tetrahedra (Si-O4): {len(qs)}" in out
    with h5py.File(path.with_suffix(".hdf5"), "r") as f:
        stored_centres = f["tetrahedra/list_idx_center"][()][0]
        stored_q = f["tetrahedra/list_q"][()][0]
        cc = [v.decode() for v in f["tetrahedra/list_cc_dist"][()][0]]
    assert cc == ["Si", "O", "2.0"]
    assert list(stored_centres[stored_centres >= 0]) == centres
    np.testing.assert_allclose(stored_q[stored_q < 1.1], qs, rtol=0, atol=1e-12)
    exported = np.loadtxt(tmp_path / "q_q.txt")
    if len(qs):
        np.testing.assert_array_equal(exported.reshape(-1, 2)[:, 0], np.array(centres) + 1)
    if case == "sample":
        assert len(qs) > 2000 and min(qs) > 0.5  # nearly every Si of the glass is a good tetrahedron


def test_molar_masses_of_glass_formers(cli):
    # Hand sums over the program's mass table (B 10.811, O 15.9994, Na 22.98976928, Si 28.0855).
    cases = {
        "SiO2": (28.0855 + 2 * 15.9994, 3),
        "B2O3": (2 * 10.811 + 3 * 15.9994, 5),
        "Na2O·2SiO2": (2 * 22.98976928 + 15.9994 + 2 * (28.0855 + 2 * 15.9994), 9),
        "Na2Si2O5": (2 * 22.98976928 + 2 * 28.0855 + 5 * 15.9994, 9),
    }
    for formula, (mass, atoms) in cases.items():
        out = run(cli, "composition", formula).stdout
        assert float(re.search(r"Molar mass:\s+(\S+) g/mol", out).group(1)) == pytest.approx(mass, abs=1e-9)
        assert f"Atoms:           {atoms} per formula unit" in out
    out = run(cli, "composition", "SiO2", "--density", "2.2").stdout
    number = float(re.search(r"Number density:\s+(\S+)", out).group(1))
    assert number == pytest.approx(6.02214076e23 / 60.0843 * 2.2e-24 * 3, abs=1e-6)
    out = run(cli, "composition", "SiO2", "--number-density", repr(number)).stdout
    assert float(re.search(r"Mass density:\s+(\S+)", out).group(1)) == pytest.approx(2.2, abs=1e-5)


def test_bond_suggestion_on_the_sample(cli, tmp_path):
    path = tmp_path / SAMPLE.name
    shutil.copy(SAMPLE, path)
    out = run(cli, "bonds", path, "--suggest").stdout
    lines = {m.group(1): m for m in re.finditer(r"^  (\S+-\S+)\s+(\d+\.\d+)\s+(\d+\.\d+|no clear minimum.*)$",
                                                  out, re.M)}
    assert set(lines) == {"O-O", "O-Si", "Si-Si"}
    assert float(lines["O-Si"].group(2)) == pytest.approx(1.77)
    suggested = float(lines["O-Si"].group(3))
    # Beyond the Si-O peak at 1.6 and before the second Si-O shell (from 3.0): in
    # the gap, where (almost) no Si-O pair lies, and every Si is then 4-coordinated
    # on average.
    assert 1.75 < suggested < 3.0
    elements, positions, lattice = read_xyz(path)
    si = np.array([e == "Si" for e in elements])
    near, cn = 0, []
    for i in np.nonzero(si)[0]:
        _, d = nearest_images(positions, lattice, i)
        d_o = d[~si]
        near += np.sum(np.abs(d_o - suggested) < 0.1)
        cn.append(np.sum(d_o <= suggested))
    assert near <= 5
    assert 3.9 < np.mean(cn) < 4.1
    # Nothing is applied or saved by a suggestion.
    assert not path.with_suffix(".hdf5").exists()


def test_save_replaces_only_its_own_group(cli, tmp_path, triclinic):
    path = tmp_path / "random.xyz"
    shutil.copy(triclinic, path)
    results = path.with_suffix(".hdf5")
    bonds = ["--bond", "O-O=1.8", "--bond", "Si-O=2.0", "--bond", "Si-Si=2.2"]
    run(cli, "pdf", path, "--save", "--dr", "0.1", *bonds)
    with h5py.File(results, "r") as f:
        pdf_before = f["pdf/partial_gr"][()]
    run(cli, "coord", path, "--save", *bonds)
    run(cli, "angles", path, "--save", "--bins", 20, *bonds)
    run(cli, "polyhedra", path, "--center", "Si", "--corner", "O", "--rmax", "2.1", "--save")
    with h5py.File(results, "r") as f:
        assert {"atoms", "pdf", "coordination_number", "bond_angle", "tetrahedra"} <= set(f)
        np.testing.assert_array_equal(f["pdf/partial_gr"][()], pdf_before)
        assert int(f["bond_angle/nth"][()]) == 20
        first_counts = f["coordination_number/list_counts"][()]
    # A second run with other bonds replaces that group and the table; the rest stays.
    run(cli, "coord", path, "--save", "--bond", "Si-O=1.5")
    run(cli, "angles", path, "--save", "--bins", 30)
    with h5py.File(results, "r") as f:
        assert int(f["bond_angle/nth"][()]) == 30
        assert not np.array_equal(f["coordination_number/list_counts"][()], first_counts)
        table = {(r[0].decode(), r[1].decode()): r[2].decode() for r in f["atoms/bond_lengths"][()]}
        np.testing.assert_array_equal(f["pdf/partial_gr"][()], pdf_before)
        assert f["tetrahedra/list_cc_dist"][()][0][2].decode() == "2.1"
    assert table == {("O", "O"): "1.32", ("O", "Si"): "1.5", ("Si", "Si"): "2.22"}


def test_bond_option_on_every_structure_command(cli, tmp_path, triclinic):
    path = tmp_path / "random.xyz"
    shutil.copy(triclinic, path)
    results = path.with_suffix(".hdf5")
    out = run(cli, "info", path, "--bond", "Si-O=2.05").stdout
    assert re.search(r"O-Si\s+2\.050000", out)
    assert not results.exists()  # info never writes
    for args in (["rings", path, "--type", "guttman", "--save"],
                 ["pdf", path, "--save", "--dr", "0.1"],
                 ["cavities", path, "--resolution", "16", "--save"],
                 ["coord", path, "--save"],
                 ["angles", path, "--save"],
                 ["polyhedra", path, "--center", "Si", "--corner", "O", "--rmax", "2", "--save"],
                 ["bonds", path, "--save"]):
        length = 1.9 + 0.01 * len(args)
        run(cli, *args, "--bond", f"O-Si={length}", "--bond", "O-O=1.7", cwd=tmp_path)
        with h5py.File(results, "r") as f:
            table = {(r[0].decode(), r[1].decode()): float(r[2]) for r in f["atoms/bond_lengths"][()]}
        assert table[("O", "Si")] == pytest.approx(length), args[0]
        assert table[("O", "O")] == 1.7, args[0]


BAD = [
    (["coord", "{path}", "--save", "--bond", "Si-O=-1"], "Bond length of Si-O must be a positive number, not '-1'."),
    (["angles", "{path}", "--save", "--bond", "Si-O=0"], "Bond length of Si-O must be a positive number, not '0'."),
    (["polyhedra", "{path}", "--center", "Si", "--corner", "O", "--rmax", "2", "--save", "--bond", "Si-O=abc"],
     "Bond length of Si-O must be a positive number, not 'abc'."),
    (["bonds", "{path}", "--save", "--bond", "Si-Ge=2.0"], "Unknown element pair Si-Ge: the structure has O-O, O-Si, Si-Si."),
    (["rings", "{path}", "--type", "guttman", "--save", "--bond", "SiO=2"],
     "Cannot read bond 'SiO=2': expected A-B=LENGTH, e.g. Si-O=2.0."),
    (["polyhedra", "{path}", "--center", "Ge", "--corner", "O", "--rmax", "2", "--save"],
     "Element 'Ge' is not in the structure (it has O, Si)."),
    (["polyhedra", "{path}", "--center", "Si", "--corner", "O", "--rmax", "-2", "--save"],
     "--rmax must be a positive number, not '-2'."),
    (["angles", "{path}", "--bins", "0", "--save"], "--bins must be between 1 and 10000 (got 0)."),
    (["composition", "Si(O2"], "Cannot parse formula 'Si(O2': '(' without ')' at position 6"),
    (["composition", "SiXq2"], "Unknown element 'Xq' in formula 'SiXq2'"),
    (["composition", "SiO2", "--density", "-2.2"], "--density must be a positive number, not '-2.2'."),
]


@pytest.mark.parametrize("args,message", BAD)
def test_bad_input_is_refused_and_changes_nothing(cli, tmp_path, triclinic, args, message):
    path = tmp_path / "random.xyz"
    shutil.copy(triclinic, path)
    results = path.with_suffix(".hdf5")
    run(cli, "coord", path, "--save")
    before = results.read_bytes()
    files = sorted(p.name for p in tmp_path.iterdir())
    result = run(cli, *[a.replace("{path}", str(path)) for a in args], cwd=tmp_path, check=False)
    assert result.returncode == 1
    assert message in result.stderr
    assert result.stdout == ""  # refused before any work was reported
    assert results.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == files
