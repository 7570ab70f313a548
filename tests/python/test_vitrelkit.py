"""The vitrelkit module: reading, numpy views, the analysis classes against the
results files vitrel-cli writes, saving and loading, plots, errors, GIL and Ctrl+C."""
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import h5py
import numpy as np
import pytest

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "data"
ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"


def run_cli(cli, *args, cwd=None):
    result = subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, timeout=600, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result


@pytest.fixture
def cris(tmp_path):
    """The 3x3x3 ideal beta-cristobalite twice: cli/cris.xyz for the command line,
    lib/cris.xyz for the library (whose results file goes to the working directory)."""
    paths = {}
    for name in ("cli", "lib"):
        (tmp_path / name).mkdir()
        paths[name] = tmp_path / name / "cris.xyz"
        shutil.copy(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz", paths[name])
    return paths


def test_read_gives_atoms_with_read_only_views(vk):
    atoms = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    assert atoms.number == len(atoms) == 648
    assert atoms.symbols == ["O", "Si"] and atoms.pairs == ["O-O", "O-Si", "Si-Si"]
    assert atoms.elements.count("Si") == 216
    assert atoms.cell.shape == "cubic" and atoms.cell.volume == pytest.approx(21.48 ** 3)
    assert np.allclose(atoms.cell.lattice_vectors, 21.48 * np.eye(3))
    assert atoms.rho == pytest.approx(648 / 21.48 ** 3)
    assert atoms.file_name == "beta-cristobalite_ideal_3x3x3.xyz"

    # Zero copy: two reads of the property look at the same memory, owned by the record.
    first, second = atoms.positions, atoms.positions
    assert first.shape == (648, 3)
    assert np.shares_memory(first, second) and not first.flags.owndata
    # Writes are refused: the record caches bonds and grids derived from the positions.
    with pytest.raises(ValueError):
        first[0, 0] = 1.0
    lines = (TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz").read_text().splitlines()[2:]
    expected = np.array([[float(v) for v in line.split()[1:4]] for line in lines])
    # Positions are wrapped into the cell: equal to the file's up to whole cell edges.
    shift = (first - expected) / 21.48
    assert np.allclose(shift, np.round(shift), atol=1e-9)

    # The view keeps the record alive.
    del atoms
    assert np.isfinite(first).all()

    bonds = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz").bonds
    assert sorted({len(b) for b in bonds}) == [2, 4]


def test_atoms_made_from_numpy(vk):
    positions = np.array([[1.0, 1.0, 1.0], [2.5, 1.0, 1.0], [1.0, 2.5, 1.0]])
    atoms = vk.Atoms(positions, ["Si", "O", "O"], vk.CubicCell(10.0))
    atoms.set_bond_lengths({"Si-O": 1.6, "O-O": 0.5, "Si-Si": 0.5})
    assert [sorted(b.tolist()) for b in atoms.bonds] == [[1, 2], [0], [0]]
    assert atoms.cell.to_string().startswith("CUB 10")
    with pytest.raises(ValueError):
        vk.Atoms(positions, ["Si", "O"], "CUB 10.0")
    with pytest.raises(ValueError):
        vk.Atoms(np.zeros((3, 2)), ["Si", "O", "O"], "CUB 10.0")


@pytest.mark.parametrize("call, error, text", [
    (lambda vk, d: vk.read(d / "missing.xyz"), FileNotFoundError, "missing.xyz"),
    (lambda vk, d: vk.read(d / "notes.txt"), ValueError, "Unknown file format: 'notes.txt'; the formats read are xyz"),
    (lambda vk, d: vk.read(TESTDATA / "two_frames.xyz", frame=5), IndexError, "Frame 5 not found in two_frames.xyz"),
    (lambda vk, d: vk.read(d / "short.xyz"), "FileError", "Cannot read atom data. (caused by: short.xyz, frame 0: line 1"),
    (lambda vk, d: vk.read(d / "noelm.cfg"), "FileError", "Cannot read atom data. (caused by: noelm.cfg: no element"),
    (lambda vk, d: vk.read(d / "broken.xyz"), ValueError, "broken.xyz, line 4: could not convert string to float: 'x'"),
    (lambda vk, d: vk.ResultsFile(d / "notes.hdf5"), "FileError", "Cannot read results."),
    (lambda vk, d: vk.pdf(vk.read(TESTDATA / "nacl.exyz"), dr=-0.1), ValueError, ""),
    (lambda vk, d: vk.molar_mass("SiXx2"), KeyError, "Unknown element 'Xx'"),
    (lambda vk, d: vk.molar_mass("Si(O2"), ValueError, "Cannot parse formula"),
    (lambda vk, d: vk.RINGs(vk.read(TESTDATA / "nacl.exyz")).calculate("hexagon"), ValueError, "Unknown ring type"),
    (lambda vk, d: vk.tetrahedral_order(vk.read(TESTDATA / "nacl.exyz"), [("Si", "O", 2.0)]), KeyError, ""),
    (lambda vk, d: vk.ResultsFile(d / "x.hdf5", "x"), ValueError, "mode"),
])
def test_bad_arguments_raise_the_documented_exceptions(vk, tmp_path, call, error, text):
    (tmp_path / "notes.txt").write_text("nothing")
    (tmp_path / "notes.hdf5").write_text("not hdf5")
    (tmp_path / "broken.xyz").write_text("3\nCUB 10.0\nSi 0 0 0\nO 1 x 1\n")
    (tmp_path / "short.xyz").write_text("5\nCUB 10.0\nSi 0 0 0\nO 1 1 1\n")
    (tmp_path / "noelm.cfg").write_bytes((TESTDATA / "cube5.cfg").read_bytes())  # no .elm beside it
    expected = vk.FileError if error == "FileError" else error
    with pytest.raises(expected, match=re.escape(text)):
        call(vk, tmp_path)


def test_pdf_defaults_are_one_set(vk, cli, tmp_path):
    # The documented grid; the function, the analysis class and the command line all take it.
    assert vk.pdf_defaults() == {"dr": 0.05, "dq": 0.05, "qmin": 0.3, "qmax": 25.0}
    analysis = vk.PDFAnalysis()
    assert (analysis.dr, analysis.dq, analysis.qmin, analysis.qmax) == (0.05, 0.05, 0.3, 25.0)
    result = vk.pdf(vk.read(TESTDATA / "nacl.exyz"))
    assert (result.dr, result.dq, result.qmin, result.qmax) == (0.05, 0.05, 0.3, 25.0)
    assert len(result.q) == 495  # ceil((25.0 - 0.3) / 0.05) + 1
    help_text = run_cli(cli, "pdf", "--help").stdout
    for option, value in [("--dr", "0.05"), ("--dq", "0.05"), ("--qmin", "0.3"), ("--qmax", "25")]:
        assert re.search(re.escape(option) + " FLOAT=" + re.escape(value) + r"\s", help_text), option


def h5(path, name):
    with h5py.File(path, "r") as f:
        return f[name][()]


def test_analyses_equal_the_command_line_results(vk, cli, cris, monkeypatch, capsys):
    cli_file = cris["cli"].with_suffix(".hdf5")
    run_cli(cli, "pdf", cris["cli"], "--save", "--dr", "0.04", "--qmax", "20")
    run_cli(cli, "coord", cris["cli"], "--save")
    run_cli(cli, "angles", cris["cli"], "--save", "--bins", "60")
    run_cli(cli, "polyhedra", cris["cli"], "--center", "Si", "--corner", "O", "--rmax", "2.0", "--save")
    run_cli(cli, "rings", cris["cli"], "--type", "guttman", "--closed-only", "--save")
    run_cli(cli, "cavities", cris["cli"], "--resolution", "24", "--gyration", "--save", cwd=cris["cli"].parent)

    monkeypatch.chdir(cris["lib"].parent)
    atoms = vk.read(cris["lib"])

    pdf = vk.PDFAnalysis(atoms, dr=0.04, qmax=20)
    assert pdf.r is None
    pdf.run()
    for name in vk.PDFAnalysis._fields:
        assert np.allclose(getattr(pdf, name), h5(cli_file, "pdf/" + name), rtol=1e-12, atol=1e-12), name

    cn = vk.CoordinationNumberAnalysis(atoms)
    cn.run()
    assert cn.elems == ["O", "Si"]
    assert cn.coord_num.tolist() == [2, 3, 4]
    # 432 O with 2 bonds, 216 Si with 4: counted by hand from the ideal structure.
    assert cn.list_counts.tolist() == [[432.0, 0.0, 0.0], [0.0, 0.0, 216.0]]
    assert np.array_equal(cn.list_counts, h5(cli_file, "coordination_number/list_counts"))

    ba = vk.BondAngleAnalysis(atoms, bins=60)
    ba.run()
    out = capsys.readouterr().out
    assert "Calculating bond angle histogram has completed.\n" in out
    # Triplets (end, centre, end) over the kinds O, Si: O-Si-O comes before Si-O-Si.
    assert "Extracted atom triplets: ['O-Si-O' 'Si-O-Si']" in out
    assert ba.trios == ["O-Si-O", "Si-O-Si"]
    assert np.array_equal(ba.cth, h5(cli_file, "bond_angle/cth"))
    # The command line stores plain fractions; the library divides by each bin's share of the sphere,
    # (cos low - cos high) / 2 with the bin edges halfway between the angles and the end bins half as wide.
    plain = h5(cli_file, "bond_angle/ncth")
    edges = np.radians(np.clip(np.concatenate(([0.0], (ba.cth[:-1] + ba.cth[1:]) / 2, [180.0])), 0, 180))
    share = (np.cos(edges[:-1]) - np.cos(edges[1:])) / 2
    assert np.allclose(ba.ncth, plain / share, rtol=1e-12)

    to = vk.TetrahedralOrderAnalysis(atoms, list_cc_dist=[["Si", "O", 2.0]])
    to.run()
    assert "Number of tetrahedra (Si-O4): 216" in capsys.readouterr().out
    assert np.allclose(to.list_q[0], h5(cli_file, "tetrahedra/list_q")[0])
    assert np.allclose(to.list_q[0], 1.0)  # ideal tetrahedra
    assert np.array_equal(to.list_idx_center[0], h5(cli_file, "tetrahedra/list_idx_center")[0])

    rings = vk.RingAnalysis(atoms, num_parallel=2)
    rings.run()
    assert capsys.readouterr().out == "Calculating Guttman rings....\nDone.\n\n\n"
    assert rings.king_ring is None and rings.primitive_ring is None
    stored = h5(cli_file, "rings_guttman/indexes")
    as_sets = lambda rows: sorted(tuple(sorted(int(v) for v in row if v >= 0)) for row in rows)
    assert as_sets(rings.guttman_ring.indices()) == as_sets(stored)
    assert len(stored) == 432

    cavities = vk.CavityAnalysis(atoms, resolution=24, cutoff_radii=2.8)
    assert cavities.cutoff_radii == {"O": 2.8, "Si": 2.8}
    cavities.run()
    for kind in ("domains", "surface_cavities", "center_cavities"):
        record = getattr(cavities.cavity, kind)
        assert np.allclose(np.sort(record.volumes), np.sort(h5(cli_file, kind + "/volumes")), rtol=1e-12)
        assert record.squared_gyration_radii is not None

    # Every save writes the group into lib/cris.hdf5; read back with h5py they equal the command line's.
    for analysis in (pdf, cn, ba, to, rings, cavities):
        analysis.save_to_hdf5()
    lib_file = cris["lib"].with_suffix(".hdf5")
    for name in ("pdf/sq_xray", "pdf/partial_gr", "coordination_number/list_counts", "tetrahedra/list_q",
                 "rings_guttman/indexes", "domains/volumes", "surface_cavities/volumes"):
        assert np.allclose(h5(lib_file, name), h5(cli_file, name)), name

    # And load_hdf5 brings them back into fresh analyses.
    loaded = [vk.PDFAnalysis(atoms), vk.CoordinationNumberAnalysis(atoms), vk.BondAngleAnalysis(atoms),
              vk.TetrahedralOrderAnalysis(atoms, list_cc_dist=[]), vk.RingAnalysis(atoms),
              vk.CavityAnalysis(atoms)]
    for analysis in loaded:
        analysis.load_hdf5(cli_file)
    assert np.array_equal(loaded[0].sq_neutron, pdf.sq_neutron) and loaded[0].dr == 0.04
    assert np.array_equal(loaded[1].list_counts, cn.list_counts)
    assert loaded[2].nth == 60 and np.array_equal(loaded[2].ncth, plain)
    assert loaded[3].list_cc_dist == [["Si", "O", 2.0]]
    assert len(loaded[4].guttman_ring.rings) == 432 and loaded[4].king_ring is None
    assert loaded[5].cavity.resolution == 24
    assert loaded[5].cavity.domains.number == cavities.cavity.domains.number


def test_load_without_the_group_leaves_fields_alone(vk, cris, monkeypatch, capsys):
    monkeypatch.chdir(cris["lib"].parent)
    atoms = vk.read(cris["lib"])
    base = vk.Analysis(atoms)
    base.save_atoms_to_hdf5()
    path = cris["lib"].with_suffix(".hdf5")
    with h5py.File(path, "r") as f:
        assert {"name", "version", "atoms"} <= set(f)
    capsys.readouterr()
    tetra = vk.TetrahedralOrderAnalysis(atoms, list_cc_dist=[["Si", "O", 2.0]])
    tetra.load_hdf5(path)
    assert capsys.readouterr().out == 'ERROR: "tetrahedral order data does NOT contain!"\n'
    assert tetra.list_q is None
    pdf = vk.PDFAnalysis(atoms)
    pdf.load_hdf5(path)
    assert pdf.r is None

    # Mode "a" rewrites the structure part and keeps the analysis groups; "w" starts anew.
    pdf = vk.PDFAnalysis(atoms, dr=0.1, qmax=5)
    pdf.run()
    pdf.save_to_hdf5()
    base.save_atoms_to_hdf5("a")
    with h5py.File(path, "r") as f:
        assert "pdf" in f and "bond_lengths" in f["atoms"]
    base.save_atoms_to_hdf5("w")
    with h5py.File(path, "r") as f:
        assert "pdf" not in f and "atoms" in f


def test_pdf_save_replaces_only_its_group(vk, cli, cris, monkeypatch, capsys):
    # The results file of the library is the structure's stem in the working directory.
    run_cli(cli, "coord", cris["lib"], "--save")
    run_cli(cli, "pdf", cris["lib"], "--save", "--dr", "0.1")
    monkeypatch.chdir(cris["lib"].parent)
    path = cris["lib"].with_suffix(".hdf5")
    before = h5(path, "coordination_number/list_counts")
    pdf = vk.PDFAnalysis(vk.read(cris["lib"]), dr=0.05)
    pdf.run()
    pdf.save_to_hdf5()
    assert capsys.readouterr().out == "saving pdf.....\n"
    assert h5(path, "pdf/dr") == 0.05 and len(h5(path, "pdf/r")) == len(pdf.r)
    assert np.array_equal(h5(path, "coordination_number/list_counts"), before)


def test_results_file_holds_the_analysis_groups_and_append_keeps_them(vk, cli, cris):
    run_cli(cli, "pdf", cris["cli"], "--save", "--dr", "0.1")
    path = cris["cli"].with_suffix(".hdf5")
    atoms = vk.read(cris["cli"])
    with vk.ResultsFile(path, "a") as f:
        assert f.pdf.dr == 0.1 and f.coordination_number is None
        f.rings_king = [[0, 1, 2]]
        f.coordination_number = vk.coordination_numbers(atoms)
    assert h5(path, "pdf/dr") == 0.1  # rewritten, not dropped
    assert h5(path, "rings_king/indexes").tolist() == [[0, 1, 2]]
    assert h5(path, "coordination_number/list_counts").tolist() == [[432.0, 0.0, 0.0], [0.0, 0.0, 216.0]]
    with vk.ResultsFile(path, "w", atoms) as f:
        assert f.pdf is None
    with h5py.File(path, "r") as f:
        assert "pdf" not in f and "coordination_number" not in f


def test_messages_without_parameters(vk, capsys):
    atoms = vk.read(TESTDATA / "nacl.exyz")
    tetra = vk.TetrahedralOrderAnalysis(atoms)
    tetra.run()
    assert capsys.readouterr().out == ("Example of parameters of Si-O4 tetrahedron: [['Si','O', 2.0]]\n"
                                       "ERROR: Set parameter list_cc_dist!\n")
    assert tetra.list_q is None
    vk.CavityAnalysis(atoms, cutoff_radii="big")
    assert capsys.readouterr().out == "ERROR: cutoff_radii should be float or dict!\n"


def test_cavity_radius_number_becomes_a_map_over_the_elements(vk):
    atoms = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    assert vk.CavityAnalysis(atoms, cutoff_radii=2).cutoff_radii == {"Si": 2.0, "O": 2.0}
    radii = {"Si": 1.9, "O": 1.4}
    assert vk.CavityAnalysis(atoms, cutoff_radii=radii).cutoff_radii is radii


def random_atoms(vk, elements, n=60, edge=12.0, seed=1):
    rng = np.random.default_rng(seed)
    return vk.Atoms(rng.uniform(0, edge, (n, 3)), [elements[i % len(elements)] for i in range(n)],
                    vk.CubicCell(edge))


@pytest.mark.parametrize("elements, curves", [(["Si"], 1), (["Si", "O", "Na"], 6)])
def test_pdf_plot_has_one_partial_curve_per_pair(vk, elements, curves):
    pdf = vk.PDFAnalysis(random_atoms(vk, elements), dr=0.1, qmax=10)
    pdf.run()
    fig = pdf.plot()
    assert tuple(fig.get_size_inches()) == (18, 8) and len(fig.axes) == 8
    assert len(fig.axes[0].lines) == curves and len(fig.axes[2].lines) == curves
    assert [ax.get_ylabel() for ax in fig.axes] == [
        "Partial PDF g(r)", "Atomic PDF (Neutron) g(r)", "Partial structure factor S(Q)",
        "Structure factor by Neutron SN(Q)", "Structure factor by X-ray SX(Q)", "Reduced atomic PDF G(r)",
        "Total correlation function T(r)", "Radial distribution function N(r)"]
    assert fig.axes[3].get_xlabel() == "Q (Angstrom^(-1))" and fig.axes[7].get_xlabel() == "r (Angstrom)"


def test_coordination_of_a_four_bonded_network(vk):
    # The Si sites of beta-cristobalite form a diamond lattice: every Si has four Si at 3.1 A.
    full = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    si = np.array([e == "Si" for e in full.elements])
    atoms = vk.Atoms(full.positions[si], ["Si"] * int(si.sum()), "CUB 21.48")
    atoms.set_bond_lengths({"Si-Si": 3.3})
    cn = vk.CoordinationNumberAnalysis(atoms)
    cn.run()
    assert cn.coord_num.tolist() == [4] and cn.list_counts.shape == (1, 1)
    assert cn.list_counts[0, 0] == 216
    fig = cn.plot()
    assert tuple(fig.get_size_inches()) == (12, 2.5)
    assert fig.axes[0].get_xlabel() == "Coordination number of Si atom"


def test_ring_and_cavity_plots(vk, monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    atoms = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    rings = vk.RingAnalysis(atoms, king=True, num_parallel=0)
    rings.run()
    sizes, counts, roundness, roughness = vk.calculate_ring_stats(rings.guttman_ring.rings)
    assert sizes.tolist() == list(range(13)) and counts[12] == 432 and counts.sum() == 432
    assert len(roundness) == len(roughness) == 432
    fig = rings.plot()
    assert tuple(fig.get_size_inches()) == (12, 5.0) and len(fig.axes) == 6
    assert [ax.get_xlabel() for ax in fig.axes[:3]] == ["The number of atoms", "Roundness", "Roughness"]
    assert len(fig.axes[1].patches) == 19  # 20 edges from 0 to 1

    cavity = vk.CavityAnalysis(atoms, resolution=16)
    cavity.run()
    fig = cavity.plot()
    assert len(fig.axes) == 18 and tuple(fig.get_size_inches()) == (20, 12)
    assert [fig.axes[k].get_title() for k in (0, 6, 12)] == ["Cavity domain", "Center cavity", "Surface cavity"]
    assert fig.axes[5].get_xlabel() == "anisotropies"


def test_ring_close_drops_open_rings(vk, tmp_path, monkeypatch):
    # A chain of four atoms along x closes only through the periodic image (a
    # ring that does not close in real space); a square of four atoms beside it
    # closes. Bonds: 2.5 A apart, bond length 2.6, diagonals 3.5.
    monkeypatch.chdir(tmp_path)
    chain = [(x, 0, 0) for x in (0, 2.5, 5, 7.5)]
    square = [(1, 5, 5), (3.5, 5, 5), (3.5, 7.5, 5), (1, 7.5, 5)]
    lines = [f"Si {x} {y} {z}" for x, y, z in chain + square]
    (tmp_path / "loops.xyz").write_text("8\nCUB 10.0\n" + "\n".join(lines) + "\n")
    atoms = vk.read(tmp_path / "loops.xyz")
    atoms.set_bond_lengths({"Si-Si": 2.6})
    every = vk.RingAnalysis(atoms, close=False, num_parallel=0)
    every.run()
    assert sorted(sorted(ring) for ring in every.guttman_ring.indices()) == [[0, 1, 2, 3], [4, 5, 6, 7]]
    closed = vk.RingAnalysis(atoms, close=True, num_parallel=0)
    closed.run()
    assert [sorted(ring) for ring in closed.guttman_ring.indices()] == [[4, 5, 6, 7]]
    closed.save_to_hdf5()
    stored = h5(tmp_path / "loops.hdf5", "rings_guttman/indexes")
    assert [sorted(row) for row in stored.tolist()] == [[4, 5, 6, 7]]


def test_long_ring_computation_releases_the_gil(vk):
    atoms = vk.read(SAMPLE)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    driver = vk.RINGs(atoms)
    thread = threading.Thread(target=count)
    start = time.monotonic()
    thread.start()
    driver.calculate("primitive", cutoff_size=40, num_parallel=0)
    end = time.monotonic()
    done.set()
    thread.join()
    assert end - start > 0.3, "the computation was too short to show anything"
    during = [t for t in ticks if start < t < end]
    # A thread that had to wait for the GIL would tick once or twice at most.
    assert len(during) > 0.1 * (end - start) / 0.01


INTERRUPTED = """
import sys
sys.path.insert(0, {path!r})
import vitrelkit as vk
atoms = vk.read({sample!r})
analysis = vk.RingAnalysis(atoms, guttman=False, primitive=True, cutoff_primitive=48, num_parallel=0)
print("started", flush=True)
analysis.run()
analysis.save_to_hdf5()
print("finished", flush=True)
"""


def test_ctrl_c_interrupts_with_keyboard_interrupt_and_no_file(vitrelkit_dir, tmp_path):
    shutil.copy(SAMPLE, tmp_path / "glass.xyz")
    script = INTERRUPTED.format(path=str(vitrelkit_dir), sample=str(tmp_path / "glass.xyz"))
    child = subprocess.Popen([sys.executable, "-c", script], cwd=tmp_path, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "started"
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    out, err = child.communicate(timeout=60)
    # The enumeration takes several seconds more: it was stopped, not waited for.
    assert time.monotonic() - sent < 2.0
    assert child.returncode != 0
    assert "KeyboardInterrupt" in err and "finished" not in out
    assert not (tmp_path / "glass.hdf5").exists()
    assert list(tmp_path.iterdir()) == [tmp_path / "glass.xyz"]


def readme_tutorial():
    text = (ROOT / "README.md").read_text()
    match = re.search(r"<!-- tutorial -->\s*```python\n(.*?)```", text, re.S)
    assert match, "README has no tutorial block"
    return match.group(1)


def test_readme_tutorial_runs(vitrelkit_dir, tmp_path):
    shutil.copy(SAMPLE, tmp_path)
    script = "import matplotlib\nmatplotlib.use('Agg')\n" + readme_tutorial()
    env = {"PYTHONPATH": str(vitrelkit_dir), "PATH": "/usr/bin:/bin", "HOME": str(tmp_path)}
    result = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True,
                            timeout=600, env=env)
    assert result.returncode == 0, result.stderr
    with h5py.File(tmp_path / "a-SiO2_8268_mbuild.hdf5", "r") as f:
        assert {"pdf", "rings_guttman", "domains"} <= set(f)


def test_neighbours_of_a_cristobalite_silicon(vk):
    # The cubic cell of 7.16 A holds Si on a diamond lattice with O halfway
    # between: 4 O at a/8 (1, 1, 1) = 1.55 A, then 4 Si at twice that.
    atoms = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    indices, distances, vectors = vk.neighbours(atoms, 0, 3.2)
    assert [atoms.elements[i] for i in indices] == ["O"] * 4 + ["Si"] * 4
    assert np.allclose(distances, [0.895 * np.sqrt(3)] * 4 + [1.79 * np.sqrt(3)] * 4)
    assert np.allclose(np.abs(vectors), [[0.895] * 3] * 4 + [[1.79] * 3] * 4)
    assert np.allclose(np.linalg.norm(vectors, axis=1), distances)
    sorted_indices, _, _ = vk.neighbours(atoms, 0, 3.2, element_sorted=True)
    assert sorted(sorted_indices) == sorted(indices)
    with pytest.raises(IndexError):
        vk.neighbours(atoms, 648, 3.0)


def test_type_stubs_cover_the_module(vk, vitrelkit_dir):
    import ast

    import _vitrelkit

    def declared(path):
        tree = ast.parse(path.read_text())
        return {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}

    compiled = {name for name in dir(_vitrelkit) if not name.startswith("_")}
    assert compiled <= declared(vitrelkit_dir / "_vitrelkit.pyi")
    analyses = {"Analysis", "PDFAnalysis", "CoordinationNumberAnalysis", "BondAngleAnalysis",
                "TetrahedralOrderAnalysis", "RingAnalysis", "CavityAnalysis", "calculate_ring_stats"}
    assert analyses <= declared(vitrelkit_dir / "vitrelkit" / "analysis.pyi")
    assert analyses | compiled <= set(vk.__all__)
