"""vitrel-cli pdf --compare: the agreement of a model curve with a measured
one, checked on measured data made from the model itself (scaled by 1.1, so
R = 0.1 / 1.1 whatever the curve), and malformed measured files."""
import pathlib
import re
import shutil
import subprocess

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CRISTOBALITE = ROOT / "tests" / "data" / "beta-cristobalite_ideal_3x3x3.xyz"


def run(cli, *args, cwd):
    return subprocess.run([str(cli), "pdf", *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=300)


def exported_columns(path):
    """The numeric rows of a text export (its preamble and header skipped)."""
    rows = []
    for line in path.read_text().splitlines():
        try:
            rows.append([float(v) for v in line.split(",")])
        except ValueError:
            continue
    return np.array(rows)


@pytest.fixture(scope="module")
def model(cli, tmp_path_factory):
    """Q and neutron S(Q) of the structure as exported (without --compare)."""
    work = tmp_path_factory.mktemp("model")
    structure = shutil.copy(CRISTOBALITE, work / CRISTOBALITE.name)
    result = run(cli, structure, "--out", work / "model", cwd=work)
    assert result.returncode == 0, result.stderr
    table = exported_columns(work / "model_Q.txt")
    return table[:, 0], table[:, 2]


def test_agreement_of_a_scaled_copy_with_comments_commas_and_errors(cli, model, tmp_path):
    q, sq = model
    keep = slice(10, 200, 3)
    # Grid points and midpoints between them; linear interpolation of a
    # scaled curve is the scaled interpolation, so R stays 0.1 / 1.1.
    mq = np.concatenate([q[keep], (q[keep] + q[1:][keep]) / 2])
    msq = 1.1 * np.concatenate([sq[keep], (sq[keep] + sq[1:][keep]) / 2])
    order = np.argsort(mq)
    mq, msq = mq[order], msq[order]
    err = np.full_like(mq, 0.05)
    lines = ["# measured S(Q), neutron", "# Q, S(Q), error"]
    lines += [f"{a:.10f}, {b:.10f}, {c}" for a, b, c in zip(mq, msq, err)]
    lines += ["# beyond the model's Q range: ignored", "1000.0, 5.0, 0.05"]
    measured = tmp_path / "measured.csv"
    measured.write_text("\n".join(lines) + "\n")
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)

    result = run(cli, structure, "--function", "neutron_sq", "--compare", measured, "--out", tmp_path / "run",
                 cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    found = re.search(r"Neutron S\(Q\) against measured.csv \(model interpolated to the measured points\): "
                      r"R = ([0-9.]+) over (\d+) points, chi2/N = ([0-9.eE+-]+)", result.stdout)
    assert found, result.stdout
    assert int(found.group(2)) == len(mq)
    assert float(found.group(1)) == pytest.approx(0.1 / 1.1, abs=1e-4)
    # chi2/N: the mean of ((model - measured) / error)^2 with model = measured / 1.1.
    chi2 = np.mean(((msq / 1.1 - msq) / err) ** 2)
    assert float(found.group(3)) == pytest.approx(chi2, rel=1e-3)
    image = tmp_path / "run_compare.png"
    assert image.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert f"Wrote {image}" in result.stdout


def test_function_keys_and_f_of_q_plot(cli, model, tmp_path):
    q, sq = model
    # F(Q) = Q (S(Q) - 1); measured points as whitespace-separated pairs without errors.
    measured = tmp_path / "fq.dat"
    measured.write_text("".join(f"{a:.10f}  {a * (b - 1):.10f}\n" for a, b in zip(q[5:100], sq[5:100])))
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)
    result = run(cli, structure, "--function", "neutron_fq", "--compare", measured, "--plot", tmp_path / "fq.svg",
                 cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    found = re.search(r"Neutron F\(Q\) against fq.dat .*: R = ([0-9.]+) over 95 points\n", result.stdout)
    assert found, result.stdout
    assert float(found.group(1)) < 1e-6  # the same curve, up to the export's rounding
    assert "<svg" in (tmp_path / "fq.svg").read_text()

    result = run(cli, structure, "--function", "neutron_XX", cwd=tmp_path)
    assert result.returncode != 0
    assert "Unknown function 'neutron_XX'" in result.stderr
    assert "xray_sq, neutron_sq" in result.stderr


@pytest.mark.parametrize("content, message", [
    ("# header\n0.5 1.0\n1.0\n", "bad.txt, line 3: expected 2 columns like the first data line, found 1"),
    ("0.5 1.0 0.1\n1.0 x 0.1\n", "bad.txt, line 2: 'x' is not a number"),
    ("0.5 1.0 0.1\n1.0 1.0 -1\n", "bad.txt, line 2: the error (third column) must be positive"),
])
def test_malformed_measured_file_stops_before_any_output(cli, tmp_path, content, message):
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)
    (tmp_path / "bad.txt").write_text(content)
    before = sorted(p.name for p in tmp_path.iterdir())
    result = run(cli, structure, "--function", "xray_sq", "--compare", tmp_path / "bad.txt", "--save", cwd=tmp_path)
    assert result.returncode == 1
    assert message in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_partial_functions_cannot_be_compared(cli, tmp_path):
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)
    (tmp_path / "m.txt").write_text("1 1\n2 1\n")
    result = run(cli, structure, "--function", "partial_gr", "--compare", tmp_path / "m.txt", cwd=tmp_path)
    assert result.returncode == 1
    assert "--compare needs a total function, not 'Partial g(r)'" in result.stderr
