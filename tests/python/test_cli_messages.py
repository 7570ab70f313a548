"""vitrel-cli's error texts and exit codes: usage 2, failure 1, success 0."""
import pathlib
import re
import subprocess

import pytest

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "data"
GOOD = "3\nCUB 10\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n"
COMMANDS = ["info", "convert", "results", "rings", "pdf", "cavities", "coord", "angles", "polyhedra",
            "composition", "bonds", "batch", "network", "voronoi", "pores"]


def run(cli, args, cwd):
    return subprocess.run([str(cli), *args], capture_output=True, text=True, timeout=120, cwd=cwd)


# (arguments, exit code, fragments of stderr in this order)
CASES = [
    ([], 2, ["vitrel-cli: a command is required: info, convert, results,"]),
    (["infi", "good.xyz"], 2, ["vitrel-cli: unknown command 'infi'; did you mean 'info'?"]),
    (["cavitie", "good.xyz"], 2, ["unknown command 'cavitie'; did you mean 'cavities'?"]),
    (["frobnicate"], 2, ["vitrel-cli: unknown command 'frobnicate'\n", "Run 'vitrel-cli --help'"]),
    (["--verbose"], 2, ["vitrel-cli: unknown option '--verbose'\n"]),
    (["info"], 2, ["vitrel-cli info: missing FILE (Structure file (xyz, exyz, cfg, cif, lammps-dump, lammps-data, rmc6f, "
                   "poscar, xdatcar; also .gz, .bz2, .xz))",
                   "Run 'vitrel-cli info --help'"]),
    (["convert", "good.xyz"], 2, ["vitrel-cli convert: missing OUTPUT"]),
    (["info", "good.xyz", "--frmae", "1"], 2, ["vitrel-cli info: unknown option '--frmae'; did you mean '--frame'?"]),
    (["info", "good.xyz", "--frmae=1"], 2, ["unknown option '--frmae'; did you mean '--frame'?"]),
    (["cavities", "good.xyz", "--resolutoin", "8"], 2, ["unknown option '--resolutoin'; did you mean '--resolution'?"]),
    (["info", "good.xyz", "--colour"], 2, ["vitrel-cli info: unknown option '--colour'\n"]),
    (["info", "good.xyz", "extra.xyz"], 2, ["vitrel-cli info: unexpected argument 'extra.xyz'"]),
    (["info", "good.xyz", "--frame", "abc"], 2, ["--frame: must be a whole number from 0 to 2147483647, got 'abc'"]),
    (["pdf", "good.xyz", "--frame", "-1"], 2, ["--frame: must be a whole number from 0 to 2147483647, got '-1'"]),
    (["coord", "good.xyz", "--frame", "1e3"], 2, ["must be a whole number from 0 to 2147483647, got '1e3'"]),
    (["info", "good.xyz", "--frame", "99999999999"], 2, ["got '99999999999'"]),
    (["info", "good.xyz", "--frame"], 2, ["vitrel-cli info: --frame needs a whole number\n"]),
    (["pdf", "good.xyz", "--dr", "abc"], 2, ["vitrel-cli pdf: --dr must be a number, got 'abc'"]),
    (["rings", "good.xyz", "--type", "gutman"], 2, ["vitrel-cli rings: --type: 'gutman' is not one of guttman, king, "
                                                   "primitive, primitive_king; did you mean 'guttman'?"]),
    (["info", "good.xyz", "--frame", "3"], 1, ["IndexError: Frame 3 not found in good.xyz"]),
    (["info", "notes.txt"], 1, ["ValueError: Unknown file format: 'notes.txt'; the formats read are xyz (*.xyz), "
                                "exyz (*.exyz *.extxyz), cfg (*.cfg), cif (*.cif)"]),
    (["info", "noext"], 1, ["ValueError: Unknown file format: 'noext'"]),
    (["convert", "good.xyz", "out.pdb"], 1, ["Unknown file format: 'out.pdb'; the formats written are XYZ file "
                                             "(*.xyz), RMC Profile file (*.cfg)"]),
    (["info", "short.xyz"], 1, ["ConversionError: short.xyz, line 4: expected 'symbol x y z', got 'O 1 2'"]),
    (["info", "count.xyz"], 1, ["FileError: Cannot read file info. (caused by: count.xyz, line 1: expected the "
                                "number of atoms, got 'three')"]),
    (["info", "blank.cif"], 1, ["FileError: Cannot read file info. (caused by: blank.cif: the file has no data block)"]),
    (["info", "two.cfg"], 1, ["FileError: Cannot read atom data. (caused by: two.cfg: two.elm names 1 of the 2 atom "
                              "types, one per line)"]),
    (["info", "two.cfg", "--elements", "Si"], 1, ["(caused by: two.cfg: 1 element symbol given for the 2 atom types)"]),
    (["batch", "good.xyz", "--frames", "0,7", "--cache-dir", "cache"], 1, ["IndexError: Frame 7 not found in good.xyz"]),
    (["info", "missing.xyz"], 1, ["FileSystemError: Cannot open file '", "missing.xyz'"]),
    (["pdf", "good.xyz", "--plot", "no/such/folder/g.png"], 1,
     ["FileSystemError: Cannot write image 'no/such/folder/g.png': No such file or directory\n"]),
    (["pdf", "good.xyz", "--plot", "g.unknownformat"], 1,
     ["FileSystemError: Cannot write image 'g.unknownformat': Format 'unknownformat' is not supported"]),
    (["info", "good.xyz"], 0, []),
]


@pytest.mark.parametrize("args, code, fragments", CASES, ids=[" ".join(c[0]) or "(none)" for c in CASES])
def test_errors_name_what_is_wrong_and_exit_by_kind(cli, tmp_path, args, code, fragments):
    (tmp_path / "good.xyz").write_text(GOOD)
    (tmp_path / "noext").write_text(GOOD)
    (tmp_path / "notes.txt").write_text(GOOD)
    (tmp_path / "short.xyz").write_text("2\nCUB 10\nSi 0 0 0\nO 1 2\n")
    (tmp_path / "count.xyz").write_text("three\nCUB 10\nSi 0 0 0\n")
    (tmp_path / "two.cfg").write_bytes((TESTDATA / "cube5.cfg").read_bytes())  # two atom types
    (tmp_path / "two.elm").write_text("Si\n")
    (tmp_path / "blank.cif").write_text("# a comment and nothing else\n")
    result = run(cli, args, tmp_path)
    assert result.returncode == code, result.stderr
    position = 0
    for fragment in fragments:
        found = result.stderr.find(fragment, position)
        assert found >= 0, f"{fragment!r} not in:\n{result.stderr}"
        position = found + len(fragment)
    # Nothing a person cannot read: no traceback, no 300-digit bounds, no
    # CLI11 wording that leaves the mistake unnamed.
    assert "Traceback" not in result.stderr
    assert not re.search(r"\d{20}", result.stderr), result.stderr
    assert "A subcommand is required" not in result.stderr
    assert "The following arguments were not expected" not in result.stderr
    if code == 2:
        assert len(result.stderr.splitlines()) == 2, result.stderr


@pytest.mark.parametrize("command", COMMANDS)
def test_every_command_names_an_unknown_option_and_documents_the_exit_codes(cli, tmp_path, command):
    result = run(cli, [command, "--no-such-option"], tmp_path)
    assert result.returncode == 2, result.stderr
    assert result.stderr.startswith(f"vitrel-cli {command}: unknown option '--no-such-option'"), result.stderr
    help_page = run(cli, [command, "--help"], tmp_path)
    assert help_page.returncode == 0, help_page.stderr
    assert "Exit codes: 0 success; 1 failure" in help_page.stdout
    assert "2 usage error" in help_page.stdout and "130 interrupted" in help_page.stdout


def test_program_help_lists_the_exit_codes(cli, tmp_path):
    result = run(cli, ["--help"], tmp_path)
    assert result.returncode == 0
    assert "Exit codes: 0 success; 1 failure (the message says what went wrong, a refused value included); " \
           "2 usage error (unknown command or option, missing argument, value not of the option's type); " \
           "130 interrupted (Ctrl+C)." in " ".join(result.stdout.split())
