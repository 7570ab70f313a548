"""vitrel-cli on the bundled sample and on broken files."""
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

SAMPLE = "a-SiO2_8268_mbuild.xyz"
AVOGADRO = 6.02214076e23
MASS = {"Si": 28.085, "O": 15.999}  # IUPAC standard atomic weights


def run(cli, *args, cwd=None):
    return subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, timeout=120, cwd=cwd)


def field(stdout, name):
    match = re.search(rf"^{re.escape(name)}:\s+(.*)$", stdout, re.MULTILINE)
    assert match, f"{name} missing in:\n{stdout}"
    return match.group(1).strip()


def read_xyz(path):
    lines = path.read_text().splitlines()
    n = int(lines[0])
    rows = [line.split() for line in lines[2:2 + n]]
    return [r[0] for r in rows], np.array([[float(v) for v in r[1:4]] for r in rows])


def test_info_on_sample(cli, samples):
    result = run(cli, "info", samples / SAMPLE)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert field(out, "Format") == "xyz"
    assert field(out, "Frames") == "1"
    assert field(out, "Cell") == "CUB 50.000000"
    assert field(out, "Atoms") == "8268"
    counts = dict(re.findall(r"^\s+(O|Si)\s+(\d+)\s+[0-9.]+$", out, re.MULTILINE))
    assert counts == {"O": "5512", "Si": "2756"}

    # Independent density from the file itself.
    symbols, _ = read_xyz(samples / SAMPLE)
    mass = sum(MASS[s] for s in symbols) / AVOGADRO
    expected = mass / (50.0 ** 3 * 1e-24)
    density = float(field(out, "Mass density").split()[0])
    assert density == pytest.approx(expected, abs=1e-4)
    assert density == pytest.approx(2.2, abs=0.01)
    assert float(field(out, "Number density").split()[0]) == pytest.approx(8268 / 50.0 ** 3, abs=1e-6)
    assert float(field(out, "rmax").split()[0]) == pytest.approx(25.0)


def same_structure(symbols_a, pos_a, symbols_b, pos_b, edge):
    assert symbols_a == symbols_b
    d = pos_b - pos_a
    d -= edge * np.round(d / edge)  # positions may differ by whole cells
    return np.abs(d).max()


def test_convert_round_trips(cli, samples, tmp_path):
    symbols, positions = read_xyz(samples / SAMPLE)

    xyz = tmp_path / "copy.xyz"
    result = run(cli, "convert", samples / SAMPLE, xyz)
    assert result.returncode == 0, result.stderr
    back_symbols, back = read_xyz(xyz)
    assert same_structure(symbols, positions, back_symbols, back, 50.0) < 1e-6
    # The export carries its cell: read back, it has the sample's cube and density.
    assert xyz.read_text().splitlines()[1] == "CUB 50.000000"
    info = run(cli, "info", xyz)
    assert info.returncode == 0, info.stderr
    assert field(info.stdout, "Cell guessed") == "no"
    assert field(info.stdout, "Cell") == "CUB 50.000000"
    original = run(cli, "info", samples / SAMPLE)
    assert field(info.stdout, "Mass density") == field(original.stdout, "Mass density")

    cfg = tmp_path / "model.cfg"
    result = run(cli, "convert", samples / SAMPLE, cfg)
    assert result.returncode == 0, result.stderr
    # Types in order of first appearance: the sample starts with Si.
    info = run(cli, "info", cfg, "--elements", "Si,O")
    assert info.returncode == 0, info.stderr
    assert field(info.stdout, "Cell") == "CUB 50.000000"
    assert field(info.stdout, "Atoms") == "8268"
    (tmp_path / "model.elm").write_text("Si\nO\n")
    again = tmp_path / "again.xyz"
    result = run(cli, "convert", cfg, again)
    assert result.returncode == 0, result.stderr
    order = [i for i, s in enumerate(symbols) if s == "Si"] + [i for i, s in enumerate(symbols) if s == "O"]
    cfg_symbols, cfg_positions = read_xyz(again)
    assert same_structure([symbols[i] for i in order], positions[order], cfg_symbols, cfg_positions, 50.0) < 1e-5


def test_frame_option_and_unknown_output(cli, tmp_path):
    two = tmp_path / "two.xyz"
    two.write_text("1\nCUB 10\nSi 0 0 0\n2\n\nO 1 0 0\nO 2 0 0\n")
    result = run(cli, "info", two, "--frame", "1")
    assert result.returncode == 0, result.stderr
    assert field(result.stdout, "Frames") == "2"
    assert field(result.stdout, "Atoms") == "2"
    result = run(cli, "info", two, "--frame", "2")
    assert result.returncode == 1
    assert result.stderr.strip() == "IndexError: Frame 2 not found in two.xyz"
    result = run(cli, "convert", two, tmp_path / "out.pdb")
    assert result.returncode == 1
    assert result.stderr.strip() == ("ValueError: Unknown file format: 'out.pdb'; the formats written are "
                                     "XYZ file (*.xyz), RMC Profile file (*.cfg), Extended XYZ file (*.exyz "
                                     "*.extxyz), LAMMPS data file (*.data *.lmp), RMCProfile v6 file (*.rmc6f), "
                                     "VASP POSCAR file (*.poscar *.vasp), or a file named POSCAR")


CFG_HEAD = ("(Version 3 format configuration file)\n t\n\n 0 0 0 moves\n 0 saved\n\n {n} molecules\n 1 types\n"
            " 1 largest\n 0 euler\n\n F box\n Defining vectors are:\n 5 0 0\n 0 5 0\n 0 0 5\n\n"
            " {n} molecules of type 1\n 1 sites\n 0 0 0\n\n")
GARBAGE = bytes((i * 73 + 11) % 256 for i in range(2048))

MALFORMED = [
    ("count.xyz", b"three\nCUB 10\nSi 0 0 0\n", "FileError: Cannot read file info."),
    ("garbage.xyz", GARBAGE, "FileError: Cannot read file info."),
    ("empty.xyz", b"", "IndexError: Frame 0 not found in empty.xyz"),
    ("short.xyz", b"2\nCUB 10\nSi 0 0 0\nO 1 2\n", "ConversionError: short.xyz, line 4: expected 'symbol x y z', got 'O 1 2'"),
    ("nan.xyz", b"1\nCUB 10\nSi 0 nan 0\n", "ConversionError: nan.xyz, line 3: coordinate 'nan' is not a finite"),
    ("element.xyz", b"1\nCUB 10\nQq 0 0 0\n", "KeyError: element.xyz: "),
    ("huge.xyz", b"1000000000000\nCUB 10\nSi 0 0 0\n",
     "FileError: Cannot read atom data. (caused by: huge.xyz, frame 0: line 1 announces 1000000000000 atoms, but the file "
     "ends after 1 atom line)"),
    ("far.xyz", b"2\nCUB 10\nSi 0 0 0\nO 1e20 0 0\n", "ConversionError: far.xyz, line 4: coordinate '1e20' is beyond"),
    ("far.exyz", b"1\nLattice=\"5 0 0 0 5 0 0 0 5\"\nSi 1e308 0 0\n",
     "FileError: Cannot read file info. (caused by: far.exyz, line 3: coordinate 1e308"),
    ("lattice.exyz", b"1\nLattice=\"1e308 0 0 0 5 0 0 0 5\"\nSi 0 0 0\n",
     "FileError: Cannot read file info. (caused by: lattice.exyz, line 2: Cell vector lengths"),
    ("empty.cfg", b"", "FileError: Cannot read file info."),
    ("garbage.cfg", GARBAGE, "FileError: Cannot read file info."),
    ("huge.cfg", CFG_HEAD.format(n=10 ** 12).encode() + b" 0 0 0\n", "FileError: Cannot read file info."),
    ("noelm.cfg", CFG_HEAD.format(n=1).encode() + b" 0 0 0\n", "FileError: Cannot read atom data."),
    ("truncated.cfg", CFG_HEAD.format(n=5).encode() + b" 0 0 0\n", "FileError: Cannot read atom data.", "Si"),
    ("badatom.cfg", CFG_HEAD.format(n=2).encode() + b" 0 0 0\n 0.1 x 0\n", "FileError: Cannot read atom data.", "Si"),
    ("badsymbol.cfg", CFG_HEAD.format(n=1).encode() + b" 0 0 0\n", "FileError: Cannot read atom data.", "Qq"),
    ("garbage.cif", GARBAGE, "FileError: Cannot read file info."),
    ("nocell.cif", b"data_x\n_cell_length_a 5\n", "FileError: Cannot read file info."),
    ("garbage.exyz", GARBAGE, "FileError: Cannot read file info."),
    ("nolattice.exyz", b"1\nProperties=species:S:1:pos:R:3\nAr 0 0 0\n", "FileError: Cannot read file info."),
    ("model.XYZ", b"1\nCUB 10\nSi 0 0 0\n", None),  # extensions compare without case
    ("model.txt", b"1\nCUB 10\nSi 0 0 0\n",
     "ValueError: Unknown file format: 'model.txt'; the formats read are xyz (*.xyz), exyz (*.exyz *.extxyz), cfg (*.cfg), "
     "cif (*.cif), lammps-dump (*.lammpstrj *.dump), lammps-data (*.data *.lmp), rmc6f (*.rmc6f), poscar "
     "(*.poscar *.contcar *.vasp), xdatcar (*.xdatcar), hdf5 (*.hdf5)"),
    ("missing.xyz", None, "FileSystemError: Cannot open file"),
]


@pytest.mark.parametrize("case", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_files(cli, tmp_path, case):
    name, content, message, *elements = case
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    extra = ["--elements", elements[0]] if elements else []
    result = run(cli, "info", path, *extra)
    assert result.returncode >= 0, f"killed by signal {-result.returncode}"
    if message is None:
        assert result.returncode == 0, result.stderr
        return
    assert result.returncode == 1, result.stdout
    assert result.stderr.startswith(message), result.stderr
    assert name in result.stderr.splitlines()[0]  # every refusal names the file
    assert "terminate called" not in result.stderr


def test_fifo_and_device_are_refused(cli, tmp_path):
    fifo = tmp_path / "pipe.xyz"
    os.mkfifo(fifo)
    zero = tmp_path / "zero.xyz"
    zero.symlink_to("/dev/zero")
    for path in (fifo, zero):
        result = run(cli, "info", path)  # a FIFO used to block, /dev/zero to eat memory
        assert result.returncode == 1, result.stdout
        assert result.stderr.strip() == f"FileSystemError: Cannot open file '{path}': not a regular file"


def test_warnings_reach_stderr(cli, tmp_path):
    # An unusable cell line: the structure gets a guessed cell, and the user is told on stderr.
    bad_cell = tmp_path / "cell.xyz"
    bad_cell.write_text("3\nCUB 0\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 2\n")
    result = run(cli, "info", bad_cell)
    assert result.returncode == 0, result.stderr
    assert field(result.stdout, "Cell") == "ORT 1.600000 1.600000 2.000000"
    assert result.stderr.startswith('WARNING: cell.xyz: the cell "CUB 0" cannot be used (Cell edge lengths must be')
    first = result.stderr.splitlines()[0]
    assert first.endswith("the cell is guessed from the atom extents: ORT 1.600000 1.600000 2.000000.")

    # A cell narrower than twice the bond lengths: bonds through the images,
    # no refusal.
    small = tmp_path / "small.xyz"
    small.write_text("2\nCUB 3\nSi 0 0 0\nSi 1 1 1\n")
    result = run(cli, "info", small)
    assert result.returncode == 0, result.stderr
    assert "No bonds were detected" not in result.stderr
    assert field(result.stdout, "Bonds") == "1"  # the other Si at 1.73 A; its images at 2.45 A are too far

    # Overlapping atoms: one warning.
    overlap = tmp_path / "overlap.xyz"
    overlap.write_text("3\nCUB 20\nSi 0 0 0\nSi 0 0 0\nO 1.6 0 0\n")
    result = run(cli, "info", overlap)
    assert result.returncode == 0, result.stderr
    assert result.stderr.count("WARNING:") == 1
    assert "1 pair of atoms is closer than 0.1 A (the first: atoms 1 and 2, 0.0000 A apart)" in result.stderr


def test_long_comment_is_shortened_and_escaped(cli, tmp_path):
    path = tmp_path / "comment.xyz"
    comment = "made by \x1b[31mred\x1b[0m " + "x" * 5_000_000
    path.write_bytes(b"1\n" + comment.encode() + b"\nSi 0 0 0\n")
    result = run(cli, "info", path)
    assert result.returncode == 0, result.stderr
    cell = field(result.stdout, "Cell")
    assert cell.startswith("made by \\x1b[31mred\\x1b[0m xxx")
    assert cell.endswith(f"... ({len(comment.encode())} bytes)")
    assert len(result.stdout) < 5000
    assert "\x1b" not in result.stdout


def test_configuration_is_read_never_created(cli, tmp_path):
    # A command-line run leaves a home without configuration as it found it,
    # and takes the user's default cutoff radius where one is configured.
    structure = tmp_path / "work" / "pair.xyz"
    structure.parent.mkdir()
    structure.write_text("2\nCUB 10\nSi 0 0 0\nO 1.6 0 0\n")
    import h5py

    def results_radii(home):
        env = dict(os.environ, HOME=str(home))
        result = subprocess.run([str(cli), "pdf", structure, "--save"], capture_output=True, text=True,
                                timeout=120, env=env)
        assert result.returncode == 0, result.stderr
        with h5py.File(structure.with_suffix(".hdf5"), "r") as f:
            return f["atoms/radii"][()].tolist()

    empty = tmp_path / "empty_home"
    empty.mkdir()
    env = dict(os.environ, HOME=str(empty))
    result = subprocess.run([str(cli), "info", structure], capture_output=True, text=True, timeout=120, env=env)
    assert result.returncode == 0, result.stderr
    assert results_radii(empty) == [2.8, 2.8]
    assert list(empty.iterdir()) == []

    configured = tmp_path / "configured_home"
    (configured / ".riredur").mkdir(parents=True)
    (configured / ".riredur" / "config.cfg").write_text("[Computation]\nstd_cutoff_radius = 3.1\n")
    (configured / ".riredur" / "config.spec").write_text("[Computation]\nstd_cutoff_radius = float\n")
    structure.with_suffix(".hdf5").unlink()
    assert results_radii(configured) == [3.1, 3.1]


def cristobalite_block(tmp_path, copies):
    """The ideal beta-cristobalite block of the test data repeated copies^3 times."""
    data = pathlib.Path(__file__).resolve().parents[1] / "data"
    lines = (data / "beta-cristobalite_ideal_3x3x3.xyz").read_text().splitlines()
    n, edge = int(lines[0]), float(lines[1].split()[1])
    atoms = [line.split() for line in lines[2:2 + n]]
    out = [str(n * copies ** 3), f"CUB {edge * copies:f}"]
    for i in range(copies):
        for j in range(copies):
            for k in range(copies):
                for symbol, x, y, z in atoms:
                    out.append(f"{symbol} {float(x) + i * edge:.6f} {float(y) + j * edge:.6f} {float(z) + k * edge:.6f}")
    path = tmp_path / f"cristobalite_{copies}.xyz"
    path.write_text("\n".join(out) + "\n")
    return path


@pytest.mark.parametrize("command, copies, bar", [
    (["rings", "--type", "primitive", "--cutoff", "20", "--save"], 3, b"PRIMITIVE"),
    (["pdf", "--save"], 5, b"Pair histogram"),
])
def test_ctrl_c_stops_a_long_calculation_and_changes_no_file(cli, tmp_path, command, copies, bar):
    import pty
    import signal
    import time

    structure = cristobalite_block(tmp_path, copies)
    results = structure.with_suffix(".hdf5")
    results.write_bytes(b"an earlier results file, left as it is")
    before = sorted(p.name for p in tmp_path.iterdir())
    # Standard error on a terminal, so the progress bar shows when the work runs.
    master, slave = pty.openpty()
    proc = subprocess.Popen([str(cli), command[0], str(structure), *command[1:]], stdout=subprocess.PIPE,
                            stderr=slave, env=dict(os.environ, HOME=str(tmp_path)))
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 300
    while bar not in seen and time.monotonic() < deadline and proc.poll() is None:
        try:
            seen += os.read(master, 4096)
        except OSError:
            break
    assert bar in seen, seen
    asked = time.monotonic()
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=60)
    elapsed = time.monotonic() - asked
    os.close(master)
    assert proc.returncode == 130
    assert elapsed < 1.0
    assert results.read_bytes() == b"an earlier results file, left as it is"
    assert sorted(p.name for p in tmp_path.iterdir()) == before
