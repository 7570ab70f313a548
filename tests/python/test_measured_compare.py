"""vitrelkit.compare: a model against measured data in the quantity the data
hold, checked against numpy on data made from the model's own functions."""
import pathlib

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
# Sears (1992): coherent scattering lengths of Si and O in fm.
MEAN_B2 = ((4.1491 + 2 * 5.803) / 3) ** 2 / 100


@pytest.fixture(scope="module")
def model(vk):
    analysis = vk.PDFAnalysis(vk.read(SAMPLE))
    analysis.run()
    return analysis


def test_interference_function_with_unweighted_points(vk, model):
    q, sq = model.q, model.sq_neutron
    x, m = q[1::2], MEAN_B2 * (sq[1::2] - 1)
    y = 0.7 * m
    err = np.full(x.size, 0.01)
    err[::10] = 0  # no error: in R, not in chi2
    result = vk.compare(model, (x, y, err), quantity="iq")
    assert result["points"] == x.size
    assert result["weighted_points"] == np.count_nonzero(err)
    assert result["R"] == pytest.approx(np.sqrt(np.sum((m - y) ** 2) / np.sum(y ** 2)), rel=1e-9)
    weighted = err > 0
    assert result["chi2"] == pytest.approx(np.mean(((m - y)[weighted] / err[weighted]) ** 2), rel=1e-9)
    assert result["scale"] == pytest.approx(0.7, rel=1e-9)
    assert result["R_scaled"] == pytest.approx(0, abs=1e-9)
    assert result["offset"] is None
    assert result["range"] == (pytest.approx(x[0]), pytest.approx(x[-1]))
    assert result["unit"] == "barn/sr/atom"
    assert np.allclose(result["model_y"], MEAN_B2 * (sq - 1))
    # Scaling moves no peak.
    for which in ("first", "main"):
        assert result["peaks_measured"][which] == pytest.approx(result["peaks_model"][which], abs=0.03)
    assert 1.3 < result["peaks_model"]["first"] < 1.8
    assert result["report"][0].startswith("Neutron i(Q) against measured (model interpolated")


def test_xray_structure_factor_with_offset_and_a_file(vk, model, tmp_path):
    q, sq = model.q, model.sq_xray
    y = 1 + 1.2 * (sq - 1) + 0.05
    result = vk.compare((model.atoms, model._result), (q, y), "sq", radiation="xray", fit_offset=True)
    assert result["label"] == "X-ray S(Q)"
    assert result["scale"] == pytest.approx(1.2, rel=1e-9)
    assert result["offset"] == pytest.approx(0.05, rel=1e-9)
    assert result["chi2"] is None

    # The same data as an RMCProfile file (count and title lines).
    path = tmp_path / "xray.sq"
    path.write_text(f"{q.size}\nX-ray S(Q)\n" + "".join(f"{a:.10f} {b:.12f}\n" for a, b in zip(q, y)))
    x_read, y_read, errors = vk.read_measured(path)
    assert errors is None and np.allclose(x_read, q) and np.allclose(y_read, y)
    from_file = vk.compare(model, path, "sq", radiation="xray", fit_offset=True)
    assert from_file["scale"] == pytest.approx(1.2, rel=1e-8)
    assert from_file["report"][0].startswith("X-ray S(Q) against xray.sq")


def test_refusals(vk, model, tmp_path):
    q = model.q
    with pytest.raises(ValueError, match="Unknown measured quantity 'S'"):
        vk.compare(model, (q, q), "S")
    with pytest.raises(ValueError, match="radiation"):
        vk.compare(model, (q, q), "sq", radiation="electron")
    with pytest.raises(ValueError, match="Dr is a neutron function"):
        vk.compare(model, (model.r, model.r), "Dr", radiation="xray")
    with pytest.raises(ValueError, match="must increase"):
        vk.compare(model, (q[::-1], q), "sq")
    with pytest.raises(ValueError, match="cannot be negative"):
        vk.compare(model, (q, q, -np.ones(q.size)), "sq")
    with pytest.raises(ValueError, match="after run"):
        vk.compare(vk.PDFAnalysis(model.atoms), (q, q), "sq")
    (tmp_path / "bad.gr").write_text("2\nG(r)\n1.0 0.5\n")
    with pytest.raises(ValueError, match="bad.gr, line 1: the count line says 2 points but 1 data lines follow"):
        vk.compare(model, tmp_path / "bad.gr", "Gr")
    assert vk.measured_quantities() == ["iq", "fq", "sq", "sq-1", "gr", "Gr", "Dr", "Tr"]


def test_a_detector_group_of_a_dcs01_file(vk, model, tmp_path):
    q, sq = model.q, model.sq_neutron
    x, m = q[1::3], MEAN_B2 * (sq[1::3] - 1)
    path = tmp_path / "SiO2.dcs01"
    path.write_text("# Gudrun differential cross section per detector group\n#  Q  DCS 1  Err 1  DCS 2  Err 2\n" +
                    "".join(f"  {a:.8E}  {0.7 * b:.10E}  1.0E-02  {0.9 * b:.10E}  0.0E+00\n" for a, b in zip(x, m)))
    assert vk.measured_groups(path) == 2
    x_read, y_read, errors = vk.read_measured(path, group=2)
    assert np.allclose(x_read, x) and np.allclose(y_read, 0.9 * m) and not errors.any()
    for group, scale in ((1, 0.7), (2, 0.9)):
        result = vk.compare(model, path, "iq", group=group)
        assert result["scale"] == pytest.approx(scale, rel=1e-8)
        assert result["report"][0].startswith(f"Neutron i(Q) against SiO2.dcs01 group {group} ")
        assert (result["chi2"] is None) == (group == 2)
    with pytest.raises(ValueError, match=r"SiO2.dcs01 holds 2 detector groups .*choose one, 1 to 2"):
        vk.compare(model, path, "iq")
    with pytest.raises(ValueError, match="there is no group 3"):
        vk.read_measured(path, group=3)
    with pytest.raises(ValueError, match="not for arrays"):
        vk.compare(model, (x, m), "iq", group=1)
    (tmp_path / "one.soq").write_text("0.5 1.0 0.1\n1.0 1.1 0.1\n")
    assert vk.measured_groups(tmp_path / "one.soq") == 1
