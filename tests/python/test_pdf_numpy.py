"""vitrel-cli pdf against an independent numpy implementation of the pair
histogram, g(r), S(Q), the scattering weights and the real-space functions,
written from their formulas; results read from the saved HDF5 group."""
import math
import pathlib
import shutil
import subprocess

import h5py
import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
CRISTOBALITE = ROOT / "tests" / "data" / "beta-cristobalite_ideal_3x3x3.xyz"
Z = {"O": 8, "Si": 14}
DR, DQ, QMIN, QMAX = 0.05, 0.05, 0.3, 25.0


def read_xyz(path):
    lines = path.read_text().splitlines()
    n = int(lines[0])
    keyword, edge = lines[1].split()[:2]
    assert keyword == "CUB"
    rows = [line.split() for line in lines[2:2 + n]]
    return [r[0] for r in rows], np.array([[float(v) for v in r[1:4]] for r in rows]), float(edge)


def neutron_lengths():
    """bc of the first line of each element in the neutron table."""
    first = {}
    for line in (ROOT / "data" / "nparma_bb.txt").read_text().splitlines():
        fields = line.split()
        if fields:
            first.setdefault(fields[0].upper(), float(fields[2]))
    return first


def form_factor_coefficients():
    table = {}
    for line in (ROOT / "data" / "xparm_ff.txt").read_text().splitlines():
        if line.startswith("#") or not line.split():
            continue
        f = line.split()
        table[f[0].upper()] = ([float(v) for v in f[1:11:2]], [float(v) for v in f[2:11:2]], float(f[11]))
    return table


def reference_histogram(types, u, G, nr, dr, ntypes):
    """Every pair j < i, difference folded into [-1, 1), bin rint(d / dr).
    Also counts pairs within 1e-9 of a bin half, whose bin rounding may decide."""
    npair = ntypes * (ntypes + 1) // 2
    hist = np.zeros((nr, npair), dtype=np.int64)
    ambiguous = np.zeros(nr + 1, dtype=np.int64)  # by the upper bin of the boundary
    for i in range(1, len(u)):
        s = u[i] - u[:i]
        s = s + 3.0
        s = 2.0 * (s / 2.0 - np.trunc(s / 2.0)) - 1.0
        d2 = (s[:, 0] * (G[0, 0] * s[:, 0] + G[0, 1] * s[:, 1] + G[0, 2] * s[:, 2])
              + s[:, 1] * (G[1, 0] * s[:, 0] + G[1, 1] * s[:, 1] + G[1, 2] * s[:, 2])
              + s[:, 2] * (G[2, 0] * s[:, 0] + G[2, 1] * s[:, 1] + G[2, 2] * s[:, 2]))
        x = np.sqrt(d2) / dr
        k = np.rint(x).astype(np.int64)
        a = np.minimum(types[i], types[:i])
        b = np.maximum(types[i], types[:i])
        column = a * (2 * ntypes - a - 1) // 2 + b
        keep = k < nr
        np.add.at(hist, (k[keep], column[keep]), 1)
        near = np.abs(x - np.floor(x) - 0.5) < 1e-9
        np.add.at(ambiguous, np.minimum(np.floor(x[near]).astype(np.int64) + 1, nr), 1)
    return hist, ambiguous


def reference_pdf(path, program_gr):
    symbols, positions, edge = read_xyz(path)
    kinds = sorted(set(symbols), key=lambda s: Z[s])
    types = np.array([kinds.index(s) for s in symbols])
    n, ntypes = len(symbols), len(kinds)
    counts = np.array([np.count_nonzero(types == t) for t in range(ntypes)])
    frac = counts / n
    V = edge ** 3
    rho = n / V
    half = edge / 2
    G = np.diag([half * half] * 3)
    nr = int(math.floor(half / DR)) + 1
    r = np.arange(nr) * DR

    hist, ambiguous = reference_histogram(types, positions / half, G, nr, DR, ntypes)
    pairs = [(a, b) for a in range(ntypes) for b in range(a, ntypes)]
    norm = np.array([[(1 if a == b else 2) * counts[a] * counts[b] * 2 * np.pi * rk ** 2 * DR / V
                      for (a, b) in pairs] for rk in r])

    # Pairs exactly on a bin half may round either way in floating point: the
    # program's counts must differ from ours only next to such boundaries, by
    # no more than their number; then its table is the one to carry on with.
    program_hist = np.zeros_like(hist)
    program_hist[1:] = np.rint(program_gr[1:] * norm[1:]).astype(np.int64)
    program_hist[0] = hist[0]  # row 0 of g(r) carries no counts
    diff = program_hist - hist
    for column in range(diff.shape[1]):
        assert diff[:, column].sum() == 0
        for k in np.nonzero(diff[:, column])[0]:
            assert ambiguous[k] + ambiguous[min(k + 1, nr)] >= abs(diff[k, column]), (k, column)
    assert ambiguous.sum() < 100
    hist = program_hist

    gr = np.zeros((nr, len(pairs)))
    gr[1:] = hist[1:] / norm[1:]

    nq = int(math.ceil((QMAX - QMIN) / DQ)) + 1
    q = QMIN + np.arange(nq) * DQ
    kernel = 4 * np.pi * rho * r[1:] * np.sin(np.outer(q, r[1:])) / q[:, None] * DR
    sq = 1 + kernel @ (gr[1:] - 1)

    b = np.array([neutron_lengths()[k.upper()] for k in kinds])
    wn = np.array([(1 if a == c else 2) * frac[a] * frac[c] * b[a] * b[c] for (a, c) in pairs])
    wn /= (frac * b).sum() ** 2
    gn = 1 + (gr - 1) @ wn
    sn = sq @ wn

    coefficients = form_factor_coefficients()
    s2 = q ** 2 / (16 * np.pi ** 2)
    f = np.array([sum(a_ * np.exp(-b_ * s2) for a_, b_ in zip(*coefficients[k.upper()][:2]))
                  + coefficients[k.upper()][2] for k in kinds])
    mean = (frac[:, None] * f).sum(0)
    wx = np.array([(1 if a == c else 2) * frac[a] * frac[c] * f[a] * f[c] for (a, c) in pairs]).T / mean[:, None] ** 2
    sx = (wx * sq).sum(1)

    return {
        "hist_equal": not diff.any(),
        "r": r, "q": q, "partial_gr": gr, "gr_neutron": gn, "partial_sq": sq, "sq_neutron": sn, "sq_xray": sx,
        "Gr_neutron": 4 * np.pi * rho * r * (gn - 1), "Tr_neutron": 4 * np.pi * rho * r * gn,
        "Nr_neutron": 4 * np.pi * rho * r ** 2 * gn, "weights": wn,
        "weights_neutron": wn, "weights_xray": wx,
        "partial_sq_ashcroft_langreth": (np.array([1.0 if a == c else 0.0 for (a, c) in pairs])
                                         + np.sqrt([frac[a] * frac[c] for (a, c) in pairs]) * (sq - 1)),
    }


def run_pdf(cli, structure, tmp_path, *options, output=None):
    target = tmp_path / structure.name
    if target != structure:
        shutil.copy(structure, target)
    result = subprocess.run([str(cli), "pdf", str(target), "--save", *options], capture_output=True, text=True,
                            timeout=600)
    assert result.returncode == 0, result.stderr
    if output is not None:
        output.append(result.stdout)
    with h5py.File(target.with_suffix(".hdf5"), "r") as f:
        return target, {key: f["pdf"][key][()] for key in f["pdf"]}


def assert_close(actual, expected):
    scale = np.max(np.abs(expected))
    np.testing.assert_allclose(actual, expected, rtol=1e-12, atol=1e-12 * scale)


@pytest.mark.parametrize("structure,exact_histogram", [(SAMPLE, False), (CRISTOBALITE, True)],
                         ids=["a-SiO2", "beta-cristobalite"])
def test_agrees_with_numpy(cli, tmp_path, structure, exact_histogram):
    target, program = run_pdf(cli, structure, tmp_path)
    reference = reference_pdf(structure, program["partial_gr"])
    if exact_histogram:
        assert reference["hist_equal"]
    assert program["dr"] == DR and program["dq"] == DQ and program["qmin"] == QMIN and program["qmax"] == QMAX
    np.testing.assert_array_equal(program["r"], reference["r"])
    assert_close(program["q"], reference["q"])
    for key in ("partial_gr", "gr_neutron", "partial_sq", "sq_neutron", "sq_xray",
                "Gr_neutron", "Tr_neutron", "Nr_neutron", "weights_neutron", "weights_xray",
                "partial_sq_ashcroft_langreth"):
        assert program[key].shape == reference[key].shape, key
        assert_close(program[key], reference[key])

    # The text exports carry the same numbers, 7 decimals.
    q_lines = target.with_name(target.stem + "_Q.txt").read_text().splitlines()
    assert q_lines[0] == "Structure factor functions  computed by VITREL ver.0.7.1 "
    assert q_lines[2] == f"Data file name: {structure.name} "
    assert len(q_lines) == 6 + len(reference["q"])
    values = np.array([[float(v) for v in line.split(",")] for line in q_lines[6:]])
    np.testing.assert_allclose(values[:, 1], reference["sq_xray"], atol=6e-8)
    r_lines = target.with_name(target.stem + "_r.txt").read_text().splitlines()
    values = np.array([[float(v) for v in line.split(",")] for line in r_lines[6:]])
    np.testing.assert_allclose(values[:, 4], reference["Nr_neutron"], atol=6e-8)


def test_rmax_keeps_the_full_values_below_it(cli, vk, tmp_path):
    (tmp_path / "full").mkdir()
    (tmp_path / "cut").mkdir()
    _, full = run_pdf(cli, SAMPLE, tmp_path / "full")
    assert "rmax" not in full
    output = []
    _, cut = run_pdf(cli, SAMPLE, tmp_path / "cut", "--rmax", "6.01", output=output)
    nr = math.floor(6.01 / DR) + 1
    assert cut["r"].shape == (nr,) and cut["partial_gr"].shape == (nr, 3)
    np.testing.assert_array_equal(cut["partial_gr"], full["partial_gr"][:nr])
    np.testing.assert_array_equal(cut["gr_neutron"], full["gr_neutron"][:nr])
    np.testing.assert_array_equal(cut["q"], full["q"])
    assert cut["rmax"] == 6.01 and cut["rmax"].shape == ()
    assert "S(Q) comes from a truncated g(r)" in output[0]
    listed = subprocess.run([str(cli), "results", str(tmp_path / "cut" / SAMPLE.with_suffix(".hdf5").name)],
                            capture_output=True, text=True, check=True).stdout
    assert "pairs up to rmax 6.01 (S(Q) from a truncated g(r))" in listed

    atoms = vk.read(SAMPLE)
    result = vk.pdf(atoms, rmax=6.01)
    assert result.rmax == 6.01
    np.testing.assert_array_equal(result.partial_gr, cut["partial_gr"])
    assert vk.pdf(atoms, rmax=1000.0).rmax is None
    analysis = vk.PDFAnalysis(atoms, rmax=6.01)
    analysis.run()
    np.testing.assert_array_equal(analysis.partial_gr, cut["partial_gr"])
    loaded = vk.PDFAnalysis(atoms)
    loaded.load_hdf5(tmp_path / "cut" / SAMPLE.with_suffix(".hdf5").name)
    assert loaded.rmax == 6.01
    with pytest.raises(ValueError, match="rmax must be a positive number"):
        vk.pdf(atoms, rmax=-1.0)
    bad = subprocess.run([str(cli), "pdf", str(tmp_path / "cut" / SAMPLE.name), "--rmax", "0"],
                         capture_output=True, text=True)
    assert bad.returncode != 0 and "rmax" in bad.stderr


def test_silica_neutron_weights_match_closed_form(cli, tmp_path):
    _, program = run_pdf(cli, CRISTOBALITE, tmp_path)
    xo, xs, bo, bs = 2 / 3, 1 / 3, 5.803, 4.1491  # Sears 1992: O and Si bound coherent lengths, fm
    total = (xo * bo + xs * bs) ** 2
    w = np.array([xo * xo * bo * bo, 2 * xo * xs * bo * bs, xs * xs * bs * bs]) / total
    assert_close(program["gr_neutron"], 1 + (program["partial_gr"] - 1) @ w)
    assert_close(program["sq_neutron"], program["partial_sq"] @ w)


def test_one_element_structure_has_weight_one(cli, tmp_path):
    rng = np.random.default_rng(3)
    positions = rng.uniform(0, 14, size=(300, 3))
    path = tmp_path / "silicon.xyz"
    path.write_text("300\nCUB 14.000000\n" + "".join(f"Si {x:.6f} {y:.6f} {z:.6f}\n" for x, y, z in positions))
    _, program = run_pdf(cli, path, tmp_path)
    assert program["partial_gr"].shape[1] == 1
    assert_close(program["gr_neutron"], program["partial_gr"][:, 0])
    assert_close(program["sq_neutron"], program["partial_sq"][:, 0])
    assert_close(program["sq_xray"], program["partial_sq"][:, 0])


def test_plot_images_and_unknown_function(cli, tmp_path):
    path = tmp_path / "cristobalite.xyz"
    path.write_bytes(CRISTOBALITE.read_bytes())
    for function, image in [("X-ray S(Q)", "sq.png"), ("Partial g(r)", "gr.svg")]:
        result = subprocess.run([str(cli), "pdf", str(path), "--plot", str(tmp_path / image), "--function", function],
                                capture_output=True, text=True, timeout=600)
        assert result.returncode == 0, result.stderr
    assert (tmp_path / "sq.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    svg = (tmp_path / "gr.svg").read_text()
    assert "<svg" in svg and "Si - Si" in svg  # legend of the partial curves

    result = subprocess.run([str(cli), "pdf", str(path), "--plot", str(tmp_path / "x.png"), "--function", "S(Q)"],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 1
    assert "Unknown function 'S(Q)'" in result.stderr
    assert not (tmp_path / "x.png").exists()
