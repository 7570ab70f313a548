"""vitrel-cli rings: histogram, per-ring text, results file, refusals."""
import shutil
import subprocess

import pytest

TESTDATA = __import__("pathlib").Path(__file__).resolve().parents[1] / "data"


def run(cli, *args, cwd=None):
    return subprocess.run([str(cli), "rings", *map(str, args)], capture_output=True, text=True, cwd=cwd)


@pytest.fixture
def cristobalite(tmp_path):
    path = tmp_path / "cris.xyz"
    shutil.copy(TESTDATA / "beta-cristobalite_ideal_3x3x3.xyz", path)
    return path


def histogram(stdout):
    rows = {}
    lines = stdout.splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:2] == ["size", "count"])
    for line in lines[start + 1:]:
        parts = line.split()
        if parts[0] == "total":
            break
        rows[int(parts[0])] = (int(parts[1]), float(parts[2]))
    return rows


# 3x3x3 ideal beta-cristobalite: 216 Si, each on 12 chair rings of 6 Si + 6 O
# -> 432 rings of 12 atoms under every definition; 432 / 648 rings per atom.
@pytest.mark.parametrize("kind", ["guttman", "king", "primitive", "primitive_king"])
def test_cristobalite_histogram(cli, cristobalite, kind):
    result = run(cli, cristobalite, "--type", kind, "--cutoff", "16")
    assert result.returncode == 0, result.stderr
    rows = histogram(result.stdout)
    assert list(rows) == [12]
    assert rows[12][0] == 432
    assert rows[12][1] == pytest.approx(432 / 648, abs=1e-6)


def test_ring_text_and_saved_group(cli, cristobalite, tmp_path):
    result = run(cli, cristobalite, "--type", "primitive", "--cutoff", "16", "--parallel", "2",
                 "--closed-only", "--save", "--out", tmp_path / "out")
    assert result.returncode == 0, result.stderr
    lines = (tmp_path / "out_rings.txt").read_text().splitlines()
    assert lines[0].startswith("#")
    rows = [line.split() for line in lines[1:]]
    assert len(rows) == 432
    for number, row in enumerate(rows, start=1):
        assert int(row[0]) == number and int(row[1]) == 12 and row[2] == "1"
        atoms = [int(x) for x in row[5:]]
        assert len(atoms) == 12 and min(atoms) >= 1 and max(atoms) <= 648
        # Chair rings of the ideal structure: all alike.
        assert float(row[3]) == pytest.approx(float(rows[0][3]), abs=1e-9)
    assert (tmp_path / "cris.hdf5").exists()
    summary = subprocess.run([str(cli), "results", str(tmp_path / "cris.hdf5")], capture_output=True, text=True)
    assert summary.returncode == 0, summary.stderr
    assert "432 rings" in summary.stdout and "12:432" in summary.stdout

    # Saving again replaces only that kind's group.
    again = run(cli, cristobalite, "--type", "king", "--save")
    assert again.returncode == 0, again.stderr
    summary = subprocess.run([str(cli), "results", str(tmp_path / "cris.hdf5")], capture_output=True, text=True)
    assert summary.stdout.count("432 rings") == 2


@pytest.mark.parametrize("args, message", [
    (["--type", "primitive", "--cutoff", "0"], "ValueError: The ring size cutoff must be a positive number of atoms"),
    (["--type", "primitive", "--cutoff", "-2"], "ValueError: The ring size cutoff must be a positive number of atoms"),
    (["--type", "primitive_king", "--parallel", "2"], "ValueError: Primitive King rings are enumerated serially only"),
    (["--type", "primitive_king", "--save"], "ValueError: Primitive King rings have no group in the results file"),
])
def test_refusals(cli, cristobalite, args, message):
    result = run(cli, cristobalite, *args)
    assert result.returncode == 1
    assert message in result.stderr


def test_glass_sample_serial_equals_parallel(cli, samples, tmp_path):
    outputs = []
    for parallel in ("0", "2"):
        result = run(cli, samples / "a-SiO2_8268_mbuild.xyz", "--type", "primitive", "--cutoff", "12",
                     "--parallel", parallel, "--out", tmp_path / parallel)
        assert result.returncode == 0, result.stderr
        outputs.append((tmp_path / f"{parallel}_rings.txt").read_text())
        rows = histogram(result.stdout)
        assert set(rows) <= {6, 8, 10, 12}  # Si-O network: even rings only
    assert outputs[0] == outputs[1]


def test_structure_without_bonds(cli, tmp_path):
    path = tmp_path / "far.xyz"
    path.write_text("2\nCUB 20.0\nSi 0.0 0.0 0.0\nO 5.0 5.0 5.0\n")
    result = run(cli, path, "--type", "guttman")
    assert result.returncode == 0, result.stderr
    assert "Rings:           0" in result.stdout
