"""vitrel-cli pdf: the total functions by key with their units, the windowed
transform options, the stored formalisms, and a refused choice that writes nothing."""
import math
import pathlib
import shutil
import subprocess

import h5py
import numpy as np
import pytest

CRISTOBALITE = pathlib.Path(__file__).resolve().parents[1] / "data" / "beta-cristobalite_ideal_3x3x3.xyz"
B = {"O": 5.803, "Si": 4.1491}  # fm, natural mixtures
MEAN_B2 = ((2 * B["O"] + B["Si"]) / 3) ** 2 / 100  # barn


def run(cli, tmp_path, *options):
    target = tmp_path / CRISTOBALITE.name
    if not target.exists():
        shutil.copy(CRISTOBALITE, target)
    return target, subprocess.run([str(cli), "pdf", str(target), *options], capture_output=True, text=True,
                                  timeout=600)


def export(path):
    lines = path.read_text().splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith(("r (", "Q (")))
    return lines[:start + 1], np.array([[float(v) for v in line.split(",")] for line in lines[start + 1:]])


def test_functions_by_key_with_units_and_the_stored_formalisms(cli, tmp_path):
    target, result = run(cli, tmp_path, "--save", "--function", "neutron_iq")
    assert result.returncode == 0, result.stderr
    with h5py.File(target.with_suffix(".hdf5"), "r") as f:
        pdf = {key: f["pdf"][key][()] for key in f["pdf"]}
    nq = len(pdf["q"])
    assert pdf["partial_sq_ashcroft_langreth"].shape == (nq, 3)
    assert pdf["sq_bhatia_thornton"].shape == (nq, 3)
    assert pdf["weights_neutron"].shape == (3,)
    assert pdf["weights_xray"].shape == (nq, 3)
    # Bhatia-Thornton from the stored Faber-Ziman partials (O 2/3, Si 1/3).
    c1, c2 = 2 / 3, 1 / 3
    s11, s12, s22 = pdf["partial_sq"].T
    np.testing.assert_allclose(pdf["sq_bhatia_thornton"][:, 0], c1 * c1 * s11 + 2 * c1 * c2 * s12 + c2 * c2 * s22,
                               atol=1e-12)
    np.testing.assert_allclose(pdf["sq_bhatia_thornton"][:, 2], c1 * c2 * (1 + c1 * c2 * (s11 + s22 - 2 * s12)),
                               atol=1e-12)

    header, values = export(tmp_path / (target.stem + "_neutron_iq.txt"))
    assert any("[barn/sr/atom]" in line and "<b>^2 [S(Q) - 1]" in line for line in header)
    np.testing.assert_allclose(values[:, 1], MEAN_B2 * (pdf["sq_neutron"] - 1), atol=6e-8)

    formalisms = (tmp_path / (target.stem + "_formalisms.txt")).read_text().splitlines()
    assert any(line.startswith("Neutron weights (normalised, sum 1): O - O 0.54") for line in formalisms)
    assert any(line.startswith("Q (") and "Bhatia-Thornton S_NN(Q), S_NC(Q), S_CC(Q)" in line for line in formalisms)

    # D(r) from the windowed transform of the stored S(Q).
    _, result = run(cli, tmp_path, "--function", "neutron_Dr", "--qmax-transform", "15", "--window", "lorch")
    assert result.returncode == 0, result.stderr
    header, values = export(tmp_path / (target.stem + "_neutron_Dr.txt"))
    assert "Neutron D(r) (Q max 15, lorch window)" in header[0]
    q, s = pdf["q"], pdf["sq_neutron"]
    keep = q <= 15 * (1 + 1e-12)
    q, f = q[keep], q[keep] * (s[keep] - 1) * np.sinc(np.minimum(q[keep] / 15, 1))
    G = [2 / math.pi * np.sum(0.5 * np.diff(q) * ((f * np.sin(q * x))[1:] + (f * np.sin(q * x))[:-1]))
         for x in pdf["r"]]
    np.testing.assert_allclose(values[:, 1], MEAN_B2 * np.array(G), atol=6e-7)


@pytest.mark.parametrize("options, message", [
    (["--function", "neutron_iq", "--window", "lorch"], "real-space functions only"),
    (["--function", "partial_gr", "--qmax-transform", "10"], "real-space functions only"),
    (["--function", "neutron_Xr"], "Unknown function 'neutron_Xr'"),
    (["--function", "neutron_Gr", "--window", "hann"], "hann"),
])
def test_refused_choices_write_nothing(cli, tmp_path, options, message):
    target, result = run(cli, tmp_path, "--save", *options)
    assert result.returncode != 0
    assert message in result.stderr + result.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == [target.name]
