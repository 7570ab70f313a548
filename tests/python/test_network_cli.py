"""vitrel-cli network and voronoi, and their vitrelkit functions, against
independent computations: Q^n, bridging fractions and shared-corner counts of
the a-SiO2 sample with some Si removed counted with numpy (minimum images, every
Si-O pair examined), with the default and an overridden Si-O bond length;
Voronoi volumes of a small orthorhombic structure against voro++'s own
command-line program; volumes of the sample adding up to the cell; both stored
by --save; bad input refused with a clear message."""
import collections
import pathlib
import re
import shutil
import subprocess

import h5py
import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"


def run(cli, *args, check=True):
    result = subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, timeout=600)
    if check:
        assert result.returncode == 0, result.stderr
    return result


def read_xyz(path):
    lines = path.read_text().splitlines()
    n = int(lines[0])
    rows = [line.split() for line in lines[2:2 + n]]
    return lines[1], [r[0] for r in rows], np.array([[float(x) for x in r[1:4]] for r in rows])


def write_xyz(path, cell, symbols, positions):
    body = "".join(f"{s} {x:.6f} {y:.6f} {z:.6f}\n" for s, (x, y, z) in zip(symbols, positions))
    path.write_text(f"{len(symbols)}\n{cell}\n{body}")


@pytest.fixture(scope="module")
def depleted(tmp_path_factory):
    """The sample without every fifth Si: many non-bridging O and lower Q^n."""
    cell, symbols, positions = read_xyz(SAMPLE)
    keep, si_seen = [], 0
    for i, s in enumerate(symbols):
        if s == "Si":
            si_seen += 1
            if si_seen % 5 == 0:
                continue
        keep.append(i)
    path = tmp_path_factory.mktemp("network") / "depleted.xyz"
    write_xyz(path, cell, [symbols[i] for i in keep], positions[keep])
    return path


def independent_count(path, bond):
    """Si-O bonds within `bond` (minimum image in the cubic cell), then Q^n,
    bridging O (two or more Si) and shared O per pair of Si."""
    cell, symbols, positions = read_xyz(path)
    edge = float(cell.split()[1])
    symbols = np.array(symbols)
    si = np.flatnonzero(symbols == "Si")
    o = np.flatnonzero(symbols == "O")
    si_of_o = collections.defaultdict(list)
    o_of_si = collections.defaultdict(list)
    for start in range(0, len(si), 256):
        block = si[start:start + 256]
        d = positions[o][None, :, :] - positions[block][:, None, :]
        d -= edge * np.round(d / edge)
        close = np.argwhere((d ** 2).sum(axis=2) <= bond ** 2)
        for a, b in close:
            o_of_si[block[a]].append(o[b])
            si_of_o[o[b]].append(block[a])
    bridging = {j for j in o if len(si_of_o[j]) >= 2}
    q = {i: sum(j in bridging for j in o_of_si[i]) for i in si}
    shared = collections.Counter()
    for j in o:
        formers = sorted(si_of_o[j])
        for a in range(len(formers)):
            for b in range(a + 1, len(formers)):
                shared[(formers[a], formers[b])] += 1
    kinds = collections.Counter(min(c, 3) for c in shared.values())
    around = {j for j in o if si_of_o[j]}
    return {
        "q": q,
        "q_counts": collections.Counter(q.values()),
        "n_si": len(si),
        "bridging_around": len(around & bridging) / len(around),
        "anions": len(o),
        "bridging": len(bridging),
        "free": sum(1 for j in o if not si_of_o[j]),
        "corner": kinds[1], "edge": kinds[2], "face": kinds[3],
        "si_of_o": {j: si_of_o[j] for j in o if si_of_o[j]},
    }


def parse_network(stdout):
    lines = stdout.splitlines()
    start = lines.index("Si")
    q = {}
    k = start + 1
    while lines[k].startswith("Q"):
        name, count, fraction = lines[k].split()
        q[int(name[1:])] = (int(count), float(fraction))
        k += 1
    values = dict(line.split(": ", 1) for line in lines[k:k + 5])
    return q, values


@pytest.mark.parametrize("bond_option, bond", [((), 1.77), (("--bond", "Si-O=2.0"), 2.0)])
def test_network_matches_an_independent_count(cli, depleted, bond_option, bond):
    ref = independent_count(depleted, bond)
    out = run(cli, "network", depleted, *bond_option).stdout
    q, values = parse_network(out)
    assert "Formers:         Si" in out and "Anions:          O" in out
    assert {n: c for n, (c, _) in q.items() if c} == dict(ref["q_counts"])
    for n, (count, fraction) in q.items():
        assert fraction == pytest.approx(count / ref["n_si"], abs=5e-7)
    assert float(values["Bridging anions"]) == pytest.approx(ref["bridging_around"], abs=5e-7)
    assert float(values["Non-bridging anions"]) == pytest.approx(1 - ref["bridging_around"], abs=5e-7)
    assert int(values["Corner-sharing"]) == ref["corner"]
    assert int(values["Edge-sharing"]) == ref["edge"]
    assert int(values["Face-sharing"]) == ref["face"]
    by_formers = collections.Counter(len(v) for v in ref["si_of_o"].values())
    by_formers[0] += ref["free"]
    listed = re.search(r"Anions by bonded formers: (.*)  \(formers:anions\)", out).group(1)
    assert {int(a): int(b) for a, b in (item.split(":") for item in listed.split())} == \
        {k: v for k, v in by_formers.items() if v}
    # Removing Si leaves Q^n below 4 and non-bridging O: the case tests something.
    assert ref["q_counts"][3] > 100 and ref["bridging"] < ref["anions"]


def test_network_in_python_per_atom(vk, depleted):
    ref = independent_count(depleted, 1.77)
    atoms = vk.read(str(depleted))
    net = vk.network(atoms)
    assert net["formers"] == ["Si"] and net["anions"] == ["O"]
    si = np.flatnonzero(net["former_kind"] == 0)
    assert {int(i): int(net["q"][i]) for i in si} == {int(i): n for i, n in ref["q"].items()}
    assert net["bridging"] == ref["bridging"]
    assert net["free_anions"] == ref["free"]
    assert net["anions_total"] == ref["anions"]
    assert net["linkage"] == [{"pair": ("Si", "Si"), "corner": ref["corner"], "edge": ref["edge"],
                               "face": ref["face"]}]
    counts = net["q_counts"]["Si"]
    assert net["q_fractions"]["Si"] == pytest.approx(counts / counts.sum())
    # Ring sizes in formers: alternating Si-O rings hold half their atoms as Si.
    rings = [[int(si[0]), 1, int(si[1]), 2], list(si[:3])]
    assert list(vk.former_ring_sizes(atoms, rings)) == [2, 3]


@pytest.mark.parametrize("args, message", [
    (("--formers", "B"), "KeyError: Network former element 'B' is not in the structure"),
    (("--formers", "Si", "--anions", "Si"), "ValueError: 'Si' cannot be both a network former and an anion"),
    (("--anions", "F"), "KeyError: Anion element 'F' is not in the structure"),
    (("--bond", "Si-O"), "Si-O"),
])
def test_network_refuses_bad_options(cli, args, message):
    result = run(cli, "network", SAMPLE, *args, check=False)
    assert result.returncode != 0
    assert message in result.stderr


@pytest.mark.skipif(shutil.which("voro++") is None, reason="voro++ program not installed")
def test_voronoi_equals_voro_program(cli, vk, tmp_path):
    rng = np.random.default_rng(5)
    box = np.array([8.0, 9.0, 10.0])
    n = 40
    positions = rng.random((n, 3)) * box
    symbols = ["Si" if i % 3 == 0 else "O" for i in range(n)]
    radii = {"Si": 1.1, "O": 0.7}
    structure = tmp_path / "small.xyz"
    write_xyz(structure, "ORT 8 9 10", symbols, positions)
    points = tmp_path / "points"
    points.write_text("".join(f"{i} {x:.6f} {y:.6f} {z:.6f} {radii[s]}\n"
                              for i, (s, (x, y, z)) in enumerate(zip(symbols, positions))))
    subprocess.run(["voro++", "-p", "-r", "-o", "-c", "%i %v", "0", "8", "0", "9", "0", "10", str(points)],
                   check=True, timeout=60)
    reference = dict((int(i), float(v)) for i, v in (line.split() for line in (tmp_path / "points.vol")
                                                     .read_text().splitlines()))
    out = run(cli, "voronoi", structure, "--radii", "Si=1.1,O=0.7", "--out", tmp_path / "small").stdout
    assert "Radii (A):       O=0.7 Si=1.1" in out
    rows = [line.split() for line in (tmp_path / "small_voronoi.txt").read_text().splitlines()[1:]]
    ours = {int(r[0]) - 1: float(r[3]) for r in rows}
    assert sorted(ours) == sorted(reference)
    # voro++ prints six significant digits.
    for i in reference:
        assert ours[i] == pytest.approx(reference[i], rel=2e-5, abs=1e-5), i
    # Per-element statistics of the command from the same volumes.
    table = {line.split()[0]: line.split() for line in out.splitlines() if re.match(r"(O|Si)\s+\d+\s", line)}
    for element in ("O", "Si"):
        v = np.array([ours[i] for i in ours if symbols[i] == element])
        assert int(table[element][1]) == len(v)
        assert float(table[element][2]) == pytest.approx(v.mean(), abs=2e-6)
        assert float(table[element][3]) == pytest.approx(v.std(), abs=2e-6)
    python = vk.voronoi(vk.read(str(structure)), radii=radii)
    assert python["volumes"] == pytest.approx([reference[i] for i in range(n)], rel=2e-5, abs=1e-5)


def test_voronoi_of_the_sample_fills_the_cell(vk):
    result = vk.voronoi(vk.read(str(SAMPLE)), radii={"Si": 0.4, "O": 1.35})
    assert result["cell_volume"] == pytest.approx(50.0 ** 3, rel=1e-12)
    assert result["volumes"].sum() == pytest.approx(50.0 ** 3, rel=1e-9)
    assert (result["volumes"] > 0).all()
    assert result["elements"]["Si"]["atoms"] == 2756


def test_saved_groups_hold_the_independent_count_and_every_volume(cli, vk, depleted, tmp_path):
    """network --save and voronoi --save into one results file: each group as
    counted independently or as written to text, both kept, both printed and
    both read by ResultsFile."""
    path = tmp_path / depleted.name
    shutil.copy(depleted, path)
    ref = independent_count(path, 1.77)
    run(cli, "network", path, "--save")
    run(cli, "voronoi", path, "--radii", "Si=0.4,O=1.35", "--save", "--out", tmp_path / "v")
    _, symbols, _ = read_xyz(path)
    symbols = np.array(symbols)
    with h5py.File(path.with_suffix(".hdf5"), "r") as f:
        net = {name: f["network"][name][()] for name in f["network"]}
        volumes = f["voronoi/volumes"][()]
        radii = f["voronoi/radii"][()]
    assert [s.decode() for s in net["formers"]] == ["Si"] and [s.decode() for s in net["anions"]] == ["O"]
    si, o = np.flatnonzero(symbols == "Si"), np.flatnonzero(symbols == "O")
    assert {int(i): int(net["q"][i]) for i in si} == {int(i): n for i, n in ref["q"].items()}
    assert (net["q"][o] == -1).all()
    assert list(net["anion_formers"][o]) == [len(ref["si_of_o"].get(j, [])) for j in o]
    assert (net["anion_formers"][si] == -1).all()
    assert {n: int(c) for n, c in enumerate(net["q_counts"][0]) if c} == dict(ref["q_counts"])
    assert net["bridging_around"][0] / net["anions_around"][0] == pytest.approx(ref["bridging_around"], rel=1e-12)
    assert net["linkage"].tolist() == [[0, 0, ref["corner"], ref["edge"], ref["face"]]]

    text = np.loadtxt(tmp_path / "v_voronoi.txt", usecols=(2, 3))
    assert volumes.shape == (len(symbols),)
    np.testing.assert_array_equal(volumes, text[:, 1])
    np.testing.assert_array_equal(radii, np.where(symbols == "Si", 0.4, 1.35))
    assert volumes.sum() == pytest.approx(50.0 ** 3, rel=1e-9)

    lines = run(cli, "results", path.with_suffix(".hdf5")).stdout.splitlines()
    bridging = sum(len(v) >= 2 for v in ref["si_of_o"].values())
    assert f"  network              formers Si ({ref['n_si']} atoms), anions O ({ref['anions']} atoms, " \
           f"{bridging} bridging)" in lines
    assert f"  voronoi              {len(symbols)} atoms, volumes summing to 125000 A^3" in lines
    with vk.ResultsFile(path.with_suffix(".hdf5")) as results:
        np.testing.assert_array_equal(results.network.q, net["q"])
        np.testing.assert_array_equal(results.network.linkage, net["linkage"])
        np.testing.assert_array_equal(results.voronoi.volumes, volumes)


@pytest.mark.parametrize("args, message", [
    (("--radii", "Si"), "ValueError: --radii takes ELEMENT=RADIUS items"),
    (("--radii", "Si=-1"), "ValueError: --radii takes ELEMENT=RADIUS items"),
    (("--radii", "Ge=1.0"), "KeyError: radius given for 'Ge', which is not in the structure"),
])
def test_voronoi_refuses_bad_radii(cli, args, message):
    result = run(cli, "voronoi", SAMPLE, *args, check=False)
    assert result.returncode != 0
    assert message in result.stderr


def test_voronoi_needs_a_periodic_cell(cli, tmp_path):
    path = tmp_path / "nocell.xyz"
    path.write_text("2\n\nSi 0 0 0\nO 1.6 0 0\n")
    result = run(cli, "voronoi", path, check=False)
    assert result.returncode != 0
    assert "Voronoi volumes need a periodic cell" in result.stderr


def histogram(stdout):
    rows = [line.split() for line in stdout.splitlines() if re.match(r"\s+\d+\s+\d+\s+\d+\.\d+$", line)]
    return {int(size): int(count) for size, count, _ in rows}


def test_ring_sizes_in_formers(cli, tmp_path):
    """Sizes in formers equal the Si atoms of each listed ring, and half the
    atom count in silica, whose rings alternate Si and O."""
    _, symbols, _ = read_xyz(SAMPLE)
    prefix = tmp_path / "sample"
    atoms_out = run(cli, "rings", SAMPLE, "--type", "guttman", "--out", prefix).stdout
    formers_out = run(cli, "rings", SAMPLE, "--type", "guttman", "--formers", "Si").stdout
    assert "Ring size:       atoms per ring" in atoms_out
    assert "Ring size:       network formers per ring (Si)" in formers_out
    listed = collections.Counter()
    for line in (tmp_path / "sample_rings.txt").read_text().splitlines()[1:]:
        members = [int(v) - 1 for v in line.split()[5:]]
        listed[sum(symbols[v] == "Si" for v in members)] += 1
    assert histogram(formers_out) == dict(listed)
    assert histogram(formers_out) == {size // 2: count for size, count in histogram(atoms_out).items()}
