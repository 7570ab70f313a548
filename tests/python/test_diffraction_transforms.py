"""Windowed Fourier transforms between S(Q) and the real-space functions,
against independent numpy integrations, and the Lorch window's effect on the
truncation ripples of a function whose transform is known."""
import math
import pathlib

import numpy as np
import pytest

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "data"


def trapezoid(y, x):
    return float(np.sum(0.5 * (y[1:] + y[:-1]) * np.diff(x)))


def upto(x, xmax):
    """The grid points at or below xmax, a grid's rounding (25.000000000000004) included."""
    return x <= xmax * (1 + 1e-12)


def lorch(x, xmax):
    return np.where(upto(x, xmax), np.sinc(np.minimum(x / xmax, 1.0)), 0.0)  # np.sinc(t) = sin(pi t) / (pi t)


def numpy_G(q, sq, r, qmax, window):
    keep = upto(q, qmax)
    q, f = q[keep], q[keep] * (sq[keep] - 1.0)
    if window == "lorch":
        f = f * lorch(q, qmax)
    return np.array([2 / math.pi * trapezoid(f * np.sin(q * x), q) for x in r])


@pytest.fixture(scope="module")
def silica(vk):
    atoms = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    return atoms, vk.pdf(atoms)


@pytest.mark.parametrize("key, sq_name, qmax, window", [
    ("neutron_Gr", "sq_neutron", 18.0, "lorch"),
    ("neutron_Gr", "sq_neutron", 25.0, "none"),
    ("xray_Gr", "sq_xray", 12.0, "lorch"),
])
def test_model_G_of_r_is_the_windowed_transform_of_its_S_of_Q(vk, silica, key, sq_name, qmax, window):
    atoms, pdf = silica
    r, G = vk.model_function(atoms, pdf, key, qmax_transform=qmax, window=window)
    expected = numpy_G(np.asarray(pdf.q), np.asarray(getattr(pdf, sq_name)), np.asarray(pdf.r), qmax, window)
    np.testing.assert_array_equal(r, pdf.r)
    np.testing.assert_allclose(G, expected, rtol=0, atol=1e-10)
    # The same through the plain transform.
    np.testing.assert_allclose(vk.transform_sq(pdf.q, getattr(pdf, sq_name), pdf.r, qmax=qmax, window=window),
                               expected, rtol=0, atol=1e-10)


def test_transformed_g_D_and_T_follow_from_the_transformed_G(vk, silica):
    atoms, pdf = silica
    r, G = vk.model_function(atoms, pdf, "neutron_Gr", qmax_transform=20.0, window="lorch")
    _, g = vk.model_function(atoms, pdf, "neutron_gr", qmax_transform=20.0, window="lorch")
    _, D = vk.model_function(atoms, pdf, "neutron_Dr", qmax_transform=20.0, window="lorch")
    _, T = vk.model_function(atoms, pdf, "neutron_Tr", qmax_transform=20.0, window="lorch")
    rho = atoms.rho
    b = {"O": 5.803, "Si": 4.1491}  # fm, the table's natural-mixture lengths
    mean_b2 = ((2 * b["O"] + b["Si"]) / 3) ** 2 / 100  # barn
    inner = r > 0
    np.testing.assert_allclose(g[inner], 1 + G[inner] / (4 * math.pi * rho * r[inner]), atol=1e-10)
    np.testing.assert_allclose(D, mean_b2 * G, atol=1e-10)
    np.testing.assert_allclose(T - D, 4 * math.pi * rho * r * mean_b2, atol=1e-10)
    # g(0) is the r -> 0 limit: 1 + (1 / (2 pi^2 rho)) int Q^2 [S - 1] M dQ.
    q, s = np.asarray(pdf.q), np.asarray(pdf.sq_neutron)
    keep = upto(q, 20.0)
    limit = 1 + trapezoid(q[keep] ** 2 * (s[keep] - 1) * lorch(q[keep], 20.0), q[keep]) / (2 * math.pi ** 2 * rho)
    assert g[0] == pytest.approx(limit, abs=1e-10)


def test_g_of_r_to_S_of_Q_with_a_real_space_window(vk, silica):
    atoms, pdf = silica
    r, gr, q = np.asarray(pdf.r), np.asarray(pdf.gr_neutron), np.asarray(pdf.q)
    rho = atoms.rho
    rmax = 6.0
    keep = upto(r, rmax)
    f = r[keep] * (gr[keep] - 1) * lorch(r[keep], rmax)
    expected = np.array([1 + 4 * math.pi * rho / x * trapezoid(f * np.sin(x * r[keep]), r[keep]) for x in q])
    np.testing.assert_allclose(vk.transform_gr(r, gr, q, rho=rho, rmax=rmax, window="lorch"), expected,
                               rtol=0, atol=1e-10)
    # Over the whole grid without a window it is the stored S(Q) but for the quadrature rule (trapezoid
    # against rectangles: the last point's half weight).
    whole = vk.transform_gr(r, gr, q, rho=rho)
    last = 4 * math.pi * rho * r[-1] * (gr[-1] - 1) * np.sin(q * r[-1]) / q * (r[1] - r[0]) / 2
    np.testing.assert_allclose(whole + last, pdf.sq_neutron, atol=1e-9)


def ripple_kernel(x, window):
    """K(x) = int_0^1 cos(u x) w(u) du on a fine grid: the truncated delta at x = (r - r0) qmax."""
    u = np.linspace(0, 1, 20001)
    w = np.ones_like(u) if window == "none" else np.sinc(u)
    return np.array([trapezoid(np.cos(u * v) * w, u) for v in np.atleast_1d(x)])


@pytest.mark.parametrize("window", ["none", "lorch"])
def test_window_shapes_the_truncation_ripples_of_a_single_shell(vk, window):
    # F(Q) = sin(Q r0): infinitely far out its G(r) is a delta at r0; cut at qmax it is
    # (qmax/pi) [K((r - r0) qmax) - K((r + r0) qmax)].
    r0, qmax = 3.0, 20.0
    q = np.linspace(0, qmax, 8001)
    sq = 1 + np.divide(np.sin(q * r0), q, out=np.full_like(q, r0), where=q > 0)
    r = np.linspace(2.0, 4.0, 2001)
    G = vk.transform_sq(q, sq, r, window=window)
    expected = qmax / math.pi * (ripple_kernel((r - r0) * qmax, window) - ripple_kernel((r + r0) * qmax, window))
    np.testing.assert_allclose(G, expected, atol=2e-4 * qmax)

    # Without the mirror shell at -r0 the curve is the kernel itself.
    G = G + qmax / math.pi * ripple_kernel((r + r0) * qmax, window)
    peak = G[np.argmin(abs(r - r0))]
    right = r > r0
    first_minimum = G[right][np.argmax(np.diff(np.sign(np.diff(G[right]))) > 0) + 1]
    ratio = first_minimum / peak
    if window == "none":
        # sin(x)/x: peak qmax/pi, first minimum -0.217234 of it at x = 4.4934.
        assert peak == pytest.approx(qmax / math.pi, rel=1e-3)
        assert ratio == pytest.approx(-0.217234, abs=1e-3)
    else:
        # Lorch: the peak drops to Si(pi)/pi = 0.589490 of the cut one, the first ripple far more.
        assert peak == pytest.approx(qmax / math.pi * 0.589490, rel=1e-3)
        expected_ratio = min(ripple_kernel(np.linspace(3, 12, 3001), window)) / ripple_kernel(0.0, window)[0]
        assert ratio == pytest.approx(expected_ratio, abs=1e-3)
        assert abs(ratio) < 0.217234 / 4


def test_bad_transform_arguments(vk, silica):
    atoms, pdf = silica
    with pytest.raises(ValueError, match="hann"):
        vk.transform_sq(pdf.q, pdf.sq_neutron, pdf.r, window="hann")
    with pytest.raises(ValueError, match="fewer than two grid points"):
        vk.transform_sq(pdf.q, pdf.sq_neutron, pdf.r, qmax=0.31)
    with pytest.raises(ValueError, match="one S\\(Q\\) value per Q point"):
        vk.transform_sq(pdf.q, pdf.sq_neutron[:-1], pdf.r)
    with pytest.raises(ValueError, match="Unknown function"):
        vk.model_function(atoms, pdf, "neutron_Xr")


def test_pdf_result_carries_formalisms_and_weights(vk, silica, tmp_path):
    atoms, pdf = silica
    frac = np.array([2 / 3, 1 / 3])  # O, Si
    fz = np.asarray(pdf.partial_sq)
    c = np.sqrt(np.outer(frac, frac))[np.triu_indices(2)]
    np.testing.assert_allclose(pdf.partial_sq_ashcroft_langreth, np.array([1, 0, 1]) + c * (fz - 1), atol=1e-12)
    assert pdf.sq_bhatia_thornton.shape == (len(pdf.q), 3)
    np.testing.assert_allclose(vk.bhatia_thornton(pdf.partial_sq, list(frac)), pdf.sq_bhatia_thornton, atol=0)
    np.testing.assert_allclose(np.sum(pdf.weights_xray, axis=1), 1.0, atol=1e-12)
    assert pdf.weights_neutron.shape == (3,)
    # The real-space counterpart: NN of the partial g(r) is the number-weighted g(r).
    gnn = vk.bhatia_thornton(pdf.partial_gr, list(frac))[:, 0]
    g = np.asarray(pdf.partial_gr)
    np.testing.assert_allclose(gnn, frac[0] ** 2 * g[:, 0] + 2 * frac[0] * frac[1] * g[:, 1] + frac[1] ** 2 * g[:, 2],
                               atol=1e-12)


def test_pdf_analysis_keeps_the_formalisms_through_its_results_file(vk, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    atoms = vk.read(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz")
    ran = vk.PDFAnalysis(atoms)
    ran.run()
    ran.save_to_hdf5()
    loaded = vk.PDFAnalysis(atoms)
    loaded.load_hdf5(ran.results_path())
    for name in ("partial_sq_ashcroft_langreth", "sq_bhatia_thornton", "weights_neutron", "weights_xray"):
        np.testing.assert_array_equal(getattr(loaded, name), getattr(ran, name), err_msg=name)
    x, y = loaded.function("neutron_Gr", qmax_transform=20.0, window="lorch")
    np.testing.assert_allclose(y, vk.model_function(atoms, vk.pdf(atoms), "neutron_Gr", qmax_transform=20.0,
                                                    window="lorch")[1], atol=1e-12)
    with pytest.raises(ValueError, match="run\\(\\) or load_hdf5\\(\\)"):
        vk.PDFAnalysis(atoms).function("neutron_iq")


@pytest.mark.parametrize("name, bad", [
    ("weights_xray", np.zeros((4, 3))),
    ("sq_bhatia_thornton", np.zeros((495, 2))),
    ("weights_neutron", np.zeros(2)),
])
def test_a_misshapen_formalism_dataset_is_refused_by_name(vk, silica, tmp_path, name, bad):
    import h5py

    atoms, pdf = silica
    path = tmp_path / "cris.hdf5"
    vk.save_pdf(path, atoms, pdf)
    with h5py.File(path, "a") as f:
        del f["pdf"][name]
        f["pdf"][name] = bad
    with pytest.raises(Exception, match=name):
        vk.load_pdf(path)
    with h5py.File(path, "a") as f:  # without the dataset at all: an older file, read as before
        del f["pdf"][name]
    old = vk.load_pdf(path)
    np.testing.assert_array_equal(old.sq_neutron, pdf.sq_neutron)
    assert getattr(old, name).size == 0
