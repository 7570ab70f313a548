"""vitrel-cli pdf --compare: the agreement of a model curve with a measured
one, checked on measured data made from the model itself by numpy (the
oscillating part scaled by 1.1, so R = 0.1 / 1.1 whatever the curve), on a
stand-in for a NIMROD i(Q) file, and malformed measured files."""
import json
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
    # scaled curve is the scaled interpolation, so R on S - 1 stays 0.1 / 1.1
    # and the fitted scale is 1.1.
    mq = np.concatenate([q[keep], (q[keep] + q[1:][keep]) / 2])
    msq = 1 + 1.1 * (np.concatenate([sq[keep], (sq[keep] + sq[1:][keep]) / 2]) - 1)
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
    # chi2/N: the mean of ((model - measured) / error)^2, model - 1 = (measured - 1) / 1.1.
    chi2 = np.mean((((msq - 1) / 1.1 - (msq - 1)) / err) ** 2)
    assert float(found.group(3)) == pytest.approx(chi2, rel=1e-3)
    assert "R and chi2/N on S(Q) - 1 over Q" in result.stdout
    scaled = re.search(r"fitted scale ([0-9.]+): R = ([0-9.]+)", result.stdout)
    assert scaled, result.stdout
    assert float(scaled.group(1)) == pytest.approx(1.1, abs=1e-4)
    assert float(scaled.group(2)) < 1e-4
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


def test_one_detector_group_of_a_dcs01_file(cli, model, tmp_path):
    q, sq = model
    keep = slice(10, 200, 4)
    # Groups 1..3 hold S - 1 scaled by 1.1, 1.2 and 1.3; group 3 pads with zero errors.
    columns = [q[keep]]
    for k, factor in enumerate((1.1, 1.2, 1.3)):
        columns += [1 + factor * (sq[keep] - 1), np.full(len(q[keep]), 0.0 if k == 2 else 0.02)]
    data = tmp_path / "groups.dcs01"
    data.write_text("# Gudrun differential cross section per detector group\n"
                    "#     Q   DCS 1  Err 1  DCS 2  Err 2  DCS 3  Err 3\n" +
                    "".join("  " + "  ".join(f"{v:.10E}" for v in row) + "\n" for row in zip(*columns)))
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)
    compare = [structure, "--function", "neutron_sq", "--compare", data]

    before = sorted(p.name for p in tmp_path.iterdir())
    result = run(cli, *compare, cwd=tmp_path)
    assert result.returncode == 1
    assert ("groups.dcs01 holds 3 detector groups (x, then value and error per group): choose one, 1 to 3 "
            "(--measured-group N)") in result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == before

    for group, factor in ((2, 1.2), (3, 1.3)):
        result = run(cli, *compare, "--measured-group", group, "--json", cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        agreement = json.loads(result.stdout)["agreement"]
        assert agreement["measured"] == f"groups.dcs01 group {group}"
        assert agreement["measured_group"] == group
        assert agreement["scale"] == pytest.approx(factor, abs=1e-6)
        assert agreement["r_factor"] == pytest.approx((factor - 1) / factor, abs=1e-6)
        assert (agreement["chi2_per_point"] is None) == (group == 3)
        text = run(cli, *compare, "--measured-group", group, cwd=tmp_path).stdout
        assert f"Neutron S(Q) against groups.dcs01 group {group} " in text
        assert f"fitted scale {factor}: R = 0.0000" in text

    # A file of one curve has no group in the document.
    single = tmp_path / "one.soq"
    single.write_text("".join(f"{a} {b}\n" for a, b in zip(q[keep], sq[keep])))
    result = run(cli, structure, "--compare", single, "--function", "neutron_sq", "--json", cwd=tmp_path)
    assert json.loads(result.stdout)["agreement"]["measured_group"] is None

    for args, message in [
        ([*compare, "--measured-group", 4], "groups.dcs01 holds 3 detector groups: there is no group 4"),
        ([structure, "--measured-group", 1], "--measured, --measured-group and --fit-offset need --compare FILE"),
    ]:
        result = run(cli, *args, cwd=tmp_path)
        assert result.returncode == 1, args
        assert message in result.stderr


@pytest.mark.parametrize("content, message", [
    ("# header\n0.5 1.0\n1.0\n", "bad.txt, line 3: expected 2 columns like the first data line, found 1"),
    ("0.5 1.0 0.1\n1.0 x 0.1\n", "bad.txt, line 2: 'x' is not a number"),
    ("0.5 1.0 0.1\n1.0 1.0 -1\n", "bad.txt, line 2: the error (third column) cannot be negative"),
    ("3\nSiO2 S(Q)\n0.5 1.0\n1.0 1.1\n", "bad.txt, line 1: the count line says 3 points but 2 data lines follow"),
    ("# Q S(Q)\n0.5 1.0\n0.4 1.1\n", "bad.txt, line 3: the x values must increase from line to line"),
])
def test_malformed_measured_file_stops_before_any_output(cli, tmp_path, content, message):
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)
    assert run(cli, structure, "--save", cwd=tmp_path).returncode == 0  # a results file to keep
    (tmp_path / "bad.txt").write_text(content)
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    result = run(cli, structure, "--function", "xray_sq", "--compare", tmp_path / "bad.txt", "--save", cwd=tmp_path)
    assert result.returncode == 1
    assert message in result.stderr
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before


def test_partial_functions_cannot_be_compared(cli, tmp_path):
    structure = shutil.copy(CRISTOBALITE, tmp_path / CRISTOBALITE.name)
    (tmp_path / "m.txt").write_text("1 1\n2 1\n")
    result = run(cli, structure, "--function", "partial_gr", "--compare", tmp_path / "m.txt", cwd=tmp_path)
    assert result.returncode == 1
    assert "--compare needs a total function, not 'Partial g(r)'" in result.stderr


SAMPLE = ROOT / "data" / "structures" / "a-SiO2_8268_mbuild.xyz"
# Coherent scattering lengths (fm) of Si and O as tabulated by Sears (1992).
B_SI, B_O = 4.1491, 5.803
MEAN_B2 = ((B_SI + 2 * B_O) / 3) ** 2 / 100  # barn

NIMROD_HEADER = """\
# Gudrun: merged interference differential cross section
# Instrument NIMROD, ISIS
# Sample  a-SiO2 (Suprasil), 8.0 mm flat plate, 295 K
# Atomic composition  Si 1  O 2
# Number density  0.06615 atoms/A**3
# Tweak factor  1.0000
# Vanadium normalisation, multiple scattering and attenuation corrected
# Inelasticity correction: Placzek, order 2
# Self scattering subtracted: i(Q) = <b>**2 [S(Q) - 1]
# Units: Q in 1/A, i(Q) in barn/sr/atom
# Q range of the merge 0.025 ... 49.950 1/A, step 0.025
# Rows outside the merged range are padded with zero value and zero error
#
#        Q              i(Q)            error
"""


def sample_model(cli, work):
    """Q and neutron S(Q), r and neutron g(r) of the sample as exported."""
    structure = shutil.copy(SAMPLE, work / "sample.xyz")
    result = run(cli, structure, "--out", work / "model", cwd=work)
    assert result.returncode == 0, result.stderr
    q_table, r_table = exported_columns(work / "model_Q.txt"), exported_columns(work / "model_r.txt")
    return structure, q_table[:, 0], q_table[:, 2], r_table[:, 0], r_table[:, 1]


def numbers(pattern, text):
    found = re.search(pattern, text)
    assert found, text
    return [float(v) for v in found.groups()]


def test_nimrod_interference_file_accepted_unchanged(cli, tmp_path):
    structure, q, sq, _, _ = sample_model(cli, tmp_path)
    # The stand-in: Q 0 ... 50 in steps of 0.025, 0.9 times the model's i(Q)
    # plus noise, zero value and error on the padding rows Q = 0, Q >= 49.975.
    grid = np.round(np.arange(0, 50 + 1e-9, 0.025), 6)
    rng = np.random.default_rng(28)
    noise = 0.003
    iq = 0.9 * MEAN_B2 * (np.interp(grid, q, sq) - 1) + rng.normal(0, noise, grid.size)
    err = np.full(grid.size, noise)
    pad = (grid == 0) | (grid >= 49.975)
    iq[pad], err[pad] = 0, 0
    data = tmp_path / "SiO2.mint01"
    data.write_text(NIMROD_HEADER + "".join(f"  {a:.6E}  {b:.6E}  {c:.6E}\n" for a, b, c in zip(grid, iq, err)))
    original = data.read_bytes()

    result = run(cli, structure, "--compare", data, "--function", "neutron_iq", "--measured", "iq", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert data.read_bytes() == original

    # The same figures by numpy over the measured points inside the model's Q range.
    inside = (grid >= q[0] - 1e-9) & (grid <= q[-1] + 1e-9)
    d, e = iq[inside], err[inside]
    m = MEAN_B2 * (np.interp(grid[inside], q, sq) - 1)
    r = np.sqrt(np.sum((m - d) ** 2) / np.sum(d ** 2))
    weighted = e > 0
    chi2 = np.mean(((m - d)[weighted] / e[weighted]) ** 2)
    scale = np.sum(m * d) / np.sum(m * m)
    r_scaled = np.sqrt(np.sum((scale * m - d) ** 2) / np.sum(d ** 2))
    got_r, points, got_chi2 = numbers(r"Neutron i\(Q\) against SiO2.mint01 .*: R = ([0-9.]+) over (\d+) points, "
                                      r"chi2/N = ([0-9.eE+-]+)", result.stdout)
    assert int(points) == inside.sum() == 989
    assert got_r == pytest.approx(r, abs=1e-4)
    assert got_chi2 == pytest.approx(chi2, rel=1e-3)
    got_scale, got_r_scaled = numbers(r"fitted scale ([0-9.]+): R = ([0-9.]+)", result.stdout)
    assert got_scale == pytest.approx(scale, abs=1e-3)
    assert got_scale == pytest.approx(0.9, abs=0.01)
    assert got_r_scaled == pytest.approx(r_scaled, abs=1e-4)
    assert got_r_scaled < got_r
    low, high = numbers(r"R and chi2/N on i\(Q\) over Q ([0-9.]+) \.\.\. ([0-9.]+) 1/A", result.stdout)
    assert (low, high) == (pytest.approx(q[0]), pytest.approx(q[-1]))
    # Noise moves neither peak far: the data's FSDP and main peak are the model's.
    fsdp_model, fsdp_data, main_model, main_data = numbers(
        r"FSDP: model ([0-9.]+), measured ([0-9.]+) 1/A; main peak: model ([0-9.]+), measured ([0-9.]+)",
        result.stdout)
    assert 1.3 < fsdp_model < 1.8 and abs(fsdp_data - fsdp_model) < 0.05
    assert main_model > 2 and abs(main_data - main_model) < 0.05
    # The text export: units in the column names, the fitted model beside the data.
    export = (tmp_path / "sample_compare.txt").read_text()
    assert ("Q (Angstrom^(-1)), measured iq (barn/sr/atom), error (barn/sr/atom), model iq (barn/sr/atom), "
            "fitted model iq (barn/sr/atom)") in export
    table = exported_columns(tmp_path / "sample_compare.txt")
    assert len(table) == 989
    # (the printed scale has four digits)
    assert table[:, 4] == pytest.approx(table[:, 3] * got_scale, rel=1e-3, abs=1e-6)


def test_the_model_goes_over_to_the_measured_quantity(cli, tmp_path):
    structure, q, sq, r, gr = sample_model(cli, tmp_path)
    rho = 8268 / 50.0 ** 3
    line = 4 * np.pi * rho * r * MEAN_B2
    # Each file holds another quantity made by numpy from the model's own
    # curves, its oscillating part scaled by 0.8: the scale found is 0.8
    # whatever --function shows, and constants (1, the T(r) line) stay out.
    cases = [
        ("fq", "neutron_sq", q, 0.8 * q * (sq - 1), "F(Q)"),
        ("sq", "neutron_iq", q, 1 + 0.8 * (sq - 1), "S(Q) - 1"),
        ("sq-1", "neutron_fq", q, 0.8 * (sq - 1), "S(Q) - 1"),
        ("gr", "neutron_gr", r, 1 + 0.8 * (gr - 1), "g(r) - 1"),
        ("Gr", "neutron_gr", r, 0.8 * 4 * np.pi * rho * r * (gr - 1), "G(r)"),
        ("Dr", "neutron_Gr", r, 0.8 * MEAN_B2 * 4 * np.pi * rho * r * (gr - 1), "D(r)"),
        ("Tr", "neutron_Gr", r, line + 0.8 * MEAN_B2 * 4 * np.pi * rho * r * (gr - 1), "T(r) - 4 pi rho r <b>^2"),
    ]
    for quantity, function, x, y, part in cases:
        keep = slice(2, None, 2)
        data = tmp_path / f"{quantity}.dat"
        data.write_text(f"x {quantity}\n" + "".join(f"{a:.8f} {b:.10f}\n" for a, b in zip(x[keep], y[keep])))
        result = run(cli, structure, "--compare", data, "--function", function, "--measured", quantity,
                     cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert f"R and chi2/N on {part} over" in result.stdout, quantity
        scale, r_scaled = numbers(r"fitted scale ([0-9.]+): R = ([0-9.]+)", result.stdout)
        assert scale == pytest.approx(0.8, abs=2e-4), quantity
        assert r_scaled < 1e-3, quantity
        r_plain, = numbers(r"\): R = ([0-9.]+) over", result.stdout)
        assert r_plain == pytest.approx(0.25, abs=2e-3), quantity  # (1 - 0.8) / 0.8

    result = run(cli, structure, "--compare", tmp_path / "Dr.dat", "--function", "xray_sq", "--measured", "Dr",
                 cwd=tmp_path)
    assert result.returncode == 1
    assert "Dr is a neutron function" in result.stderr


def test_real_space_data_against_the_windowed_transform(cli, tmp_path):
    structure, q, sq, r, _ = sample_model(cli, tmp_path)
    # Measured G(r): 0.8 times the Lorch-windowed transform of the model's S(Q)
    # up to 20 1/A, by numpy's trapezoid rule; --function shows i(Q) meanwhile.
    keep = q <= 20 + 1e-9
    qk, sk = q[keep], sq[keep]
    window = np.sinc(qk / 20)  # sin(pi x) / (pi x) with x = Q / Qmax
    G = np.array([2 / np.pi * np.trapz(qk * (sk - 1) * window * np.sin(qk * x), qk) for x in r])
    data = tmp_path / "silica.gr"
    data.write_text(f"{r.size}\nG(r) of the model\n" + "".join(f"{a:.6f} {0.8 * b:.10f}\n" for a, b in zip(r, G)))
    args = [structure, "--compare", data, "--function", "neutron_iq", "--measured", "Gr"]
    result = run(cli, *args, "--qmax-transform", "20", "--window", "lorch", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "Neutron G(r) against silica.gr" in result.stdout
    scale, r_scaled = numbers(r"fitted scale ([0-9.]+): R = ([0-9.]+)", result.stdout)
    assert scale == pytest.approx(0.8, abs=1e-4)
    assert r_scaled < 1e-4
    # The histogram's G(r) has no truncation ripples: a worse fit.
    plain = run(cli, *args, cwd=tmp_path)
    assert plain.returncode == 0, plain.stderr
    _, r_plain = numbers(r"fitted scale ([0-9.]+): R = ([0-9.]+)", plain.stdout)
    assert r_plain > 10 * max(r_scaled, 1e-4)
    # A transform with a Q-space quantity stays refused.
    refused = run(cli, structure, "--compare", data, "--function", "neutron_iq", "--measured", "iq", "--window",
                  "lorch", cwd=tmp_path)
    assert refused.returncode == 1
    assert "--qmax-transform and --window change the total real-space functions only" in refused.stderr
