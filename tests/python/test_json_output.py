"""--json of every command that prints numbers: stdout is one JSON document
holding the numbers of the text output, and messages stay on stderr."""
import json
import math
import os
import re
import shutil
import subprocess

import pytest

# A number standing on its own: not part of a word or unit such as "a1", "Q4", "3x3x3", "O4" or "A^3".
NUMBER = re.compile(r"(?<![\w.+^-])[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?(?![\w.])")


def run(cli, args, cwd, home):
    return subprocess.run([str(cli), *args], capture_output=True, text=True, timeout=300, cwd=cwd,
                          env={"HOME": str(home), "PATH": "/usr/bin:/bin"})


def json_numbers(value, out):
    """Every number of the document, numeric keys included ({"4": 216} holds 4 and 216)."""
    if isinstance(value, bool) or value is None:
        return out
    if isinstance(value, (int, float)):
        out.append(float(value))
    elif isinstance(value, dict):
        for key, item in value.items():
            if NUMBER.fullmatch(key):
                out.append(float(key))
            json_numbers(item, out)
    elif isinstance(value, list):
        for item in value:
            json_numbers(item, out)
    return out


def text_numbers(text, skip):
    """(value, decimals) of every number printed, lines matching `skip` left out."""
    found = []
    for line in text.splitlines():
        if skip and re.search(skip, line):
            continue
        for match in NUMBER.finditer(line):
            token = match.group()
            mantissa = re.split("[eE]", token)[0]
            decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
            exponent = int(re.split("[eE]", token)[1]) if re.search("[eE]", token) else 0
            found.append((float(token), decimals - exponent))
    return found


def held(value, decimals, numbers):
    # The text rounds; the document keeps the full value.
    tolerance = 0.5 * 10.0 ** -decimals * (1 + 1e-9) + 1e-12 * abs(value)
    return any(math.isclose(value, n, rel_tol=0, abs_tol=tolerance) for n in numbers)


@pytest.fixture()
def structures(tmp_path):
    """The cristobalite block and a two-frame trajectory of it (second frame shifted off its ideal sites)."""
    from pathlib import Path
    source = Path(__file__).resolve().parents[1] / "data" / "beta-cristobalite_ideal_3x3x3.xyz"
    block = tmp_path / "block.xyz"
    shutil.copy(source, block)
    lines = source.read_text().splitlines()
    shifted = lines[:2]
    for k, line in enumerate(lines[2:]):
        symbol, *xyz = line.split()
        xyz = [float(v) + 0.05 * math.sin(3.0 * k + i) for i, v in enumerate(xyz)]
        shifted.append(f"{symbol} {xyz[0]:.6f} {xyz[1]:.6f} {xyz[2]:.6f}")
    (tmp_path / "trajectory.xyz").write_text("\n".join(lines + shifted) + "\n")
    (tmp_path / "home").mkdir()
    return tmp_path


# (arguments, lines of the text whose numbers are labels or run times, checks on the document)
CASES = [
    (["info", "block.xyz"], None,
     lambda d: d["atoms"] == sum(e["atoms"] for e in d["composition"].values()) == 648
     and math.isclose(d["volume_A3"], 21.48 ** 3, rel_tol=1e-12)
     and math.isclose(d["number_density_per_A3"], 648 / 21.48 ** 3, rel_tol=1e-12)
     and d["coordination"]["Si"]["atoms_with_bonds"] == {"4": 216}),
    (["rings", "block.xyz", "--type", "guttman"], r"^Time:",
     lambda d: d["rings"] == d["total"] == sum(h["count"] for h in d["histogram"])),
    (["rings", "trajectory.xyz", "--type", "king", "--frames", "all", "--cache-dir", "cache"], r"^Frames ",
     lambda d: d["frames"] == [0, 1] and len(d["per_frame"]) == 2),
    (["coord", "block.xyz", "--table"], None,
     lambda d: d["average_coordination"] == {"O": 2.0, "Si": 4.0}
     and d["neighbour_table"]["pairs"]["Si-O"]["rows"] == [{"neighbours": 4, "atoms": 216, "percent": 100.0}]),
    (["coord", "trajectory.xyz", "--frames", "all", "--cache-dir", "cache"], r"^Frames ",
     lambda d: len(d["per_frame"]) == 2),
    # Ideal tetrahedra: O-Si-O at the tetrahedral angle, Si-O-Si straight.
    (["angles", "block.xyz", "--bins", "180"], r"^Bins:",
     lambda d: d["bin_width_deg"] == 1.0 and d["triplets"]["Si-O-Si"]["most_probable_deg"] == 180.0
     and abs(d["triplets"]["O-Si-O"]["mean_deg"] - math.degrees(math.acos(-1 / 3))) < 1.0),
    (["angles", "trajectory.xyz", "--frames", "0,1", "--cache-dir", "cache"], r"^(Bins|Frames) ",
     lambda d: d["frames"] == [0, 1]),
    (["polyhedra", "block.xyz", "--center", "Si", "--corner", "O", "--rmax", "2.0"], r"q from",
     lambda d: d["tetrahedra"] == 216 and d["polyhedra_with_corners"] == {"4": 216}
     and math.isclose(d["q"]["mean"], 1.0, abs_tol=1e-12)),
    (["polyhedra", "trajectory.xyz", "--center", "Si", "--corner", "O", "--rmax", "2.0", "--frames", "all",
      "--cache-dir", "cache"], r"q from|^Frames ",
     lambda d: d["tetrahedra"] == 432 and len(d["histogram"]) == 10),
        # The cell's description is a text in the document ("CUBIC a=21.480000").
    (["cavities", "block.xyz", "--resolution", "32", "--cutoff", "1.6"], r"^Time:|^Cell:",
     lambda d: d["grid"] == [32, 32, 32] and d["domains"]["number"] > 0
     and math.isclose(d["domains"]["percent_of_cell"], 100 * d["domains"]["volume_A3"] / d["cell_volume_A3"])),
    (["batch", "block.xyz", "--resolution", "32", "--cutoff", "1.6", "--surface", "--center", "--cache-dir",
      "cache"], r"frames: \d+ computed",
     lambda d: d["computed"] == 1 and d["per_frame"][0]["domains"]["number"] > 0),
    (["pdf", "block.xyz", "--out", "model"], None,
     lambda d: d["atoms"] == 648 and d["dr_A"] == 0.05 and d["r_points"] > 0 and len(d["files"]) == 3),
    (["network", "block.xyz"], r"corner = 1",
     lambda d: d["per_former"]["Si"]["q"][4] == {"n": 4, "atoms": 216, "fraction": 1.0}
     and d["polyhedra_sharing"]["Si-Si"]["corner"] == 432),
    # The probe-centre space is part of the cell and split into its two kinds.
    (["pores", "block.xyz", "--probe", "0.5", "--resolution", "24", "--cutoff", "Si=0.4,O=1.35"], r"^Time:|^Cell:",
     lambda d: math.isclose(d["cell_volume_A3"], 21.48 ** 3, rel_tol=1e-9) and d["probe_radius_A"] == 0.5
     and 0 < d["accessible_volume_A3"] + d["non_accessible_volume_A3"] < d["cell_volume_A3"]
     and d["grid"] == [24, 24, 24]),
    # Equal volumes for every atom of one kind; the cell is filled exactly.
    (["voronoi", "block.xyz"], None,
     lambda d: math.isclose(d["sum_of_volumes_A3"], 21.48 ** 3, rel_tol=1e-9)
     and math.isclose(432 * d["volumes"]["O"]["mean_A3"] + 216 * d["volumes"]["Si"]["mean_A3"], 21.48 ** 3,
                      rel_tol=1e-9)),
    (["bonds", "block.xyz", "--suggest"], None, lambda d: d["bonds"] == 864 and d["suggestions"]["O-Si"]["covalent_A"] == 1.77),
    (["convert", "block.xyz", "block.poscar"], None, lambda d: d["atoms"] == 648 and d["output"].endswith("block.poscar")),
    (["composition", "SiO2", "--density", "2.2"], r"^Formula:",
     lambda d: math.isclose(d["molar_mass_g_per_mol"], 60.08, abs_tol=0.01) and d["atoms_per_formula_unit"] == 3),
]


@pytest.mark.parametrize("args, skip, check", CASES, ids=[" ".join(c[0][:1] + c[0][2:3]) for c in CASES])
def test_json_holds_the_numbers_of_the_text(cli, structures, args, skip, check):
    home = structures / "home"
    plain = run(cli, args, structures, home)
    assert plain.returncode == 0, plain.stderr
    # A second run with --json (a cache reused by --frames is fine: the numbers are the same).
    shutil.rmtree(structures / "cache", ignore_errors=True)
    result = run(cli, [*args, "--json"], structures, home)
    assert result.returncode == 0, result.stderr
    document = json.loads(result.stdout)
    numbers = json_numbers(document, [])
    missing = [value for value, decimals in text_numbers(plain.stdout, skip) if not held(value, decimals, numbers)]
    assert not missing, f"printed but not in the JSON: {missing}\n{plain.stdout}\n{result.stdout}"
    assert check(document), json.dumps(document, indent=1)[:4000]


def test_results_json_holds_the_structure_and_the_stored_analyses(cli, structures):
    home = structures / "home"
    for args in (["coord", "block.xyz", "--save"], ["pdf", "block.xyz", "--save", "--rmax", "8"],
                 ["rings", "block.xyz", "--type", "king", "--save"],
                 ["cavities", "block.xyz", "--resolution", "32", "--cutoff", "1.6", "--save"]):
        assert run(cli, args, structures, home).returncode == 0
    plain = run(cli, ["results", "block.hdf5"], structures, home)
    result = run(cli, ["results", "block.hdf5", "--json"], structures, home)
    assert plain.returncode == result.returncode == 0, result.stderr
    document = json.loads(result.stdout)
    # The cell is a text in the document, the program's version too.
    numbers = json_numbers(document, [])
    missing = [v for v, d in text_numbers(plain.stdout, r"^Cell:|^Written by:") if not held(v, d, numbers)]
    assert not missing, f"printed but not in the JSON: {missing}\n{plain.stdout}\n{result.stdout}"
    assert document["atoms"] == 648 and document["composition"] == {"O": 432, "Si": 216}
    assert document["bond_lengths_A"]["O-Si"] == pytest.approx(1.77)
    analyses = document["analyses"]
    assert analyses["pdf"]["rmax_A"] == 8.0 and analyses["pdf"]["dr_A"] == 0.05
    assert analyses["coordination_number"]["coord_num"] == [2, 3, 4]
    assert analyses["rings_king"]["rings_by_size"] == {"12": analyses["rings_king"]["rings"]}
    assert analyses["rings_guttman"] is None and analyses["voronoi"] is None
    assert analyses["cavities"]["resolution"] == 32 and analyses["cavities"]["cutoff_radii_A"] == 1.6
    # Each analysis's line of the text, as its summary.
    printed = [line.strip() for line in plain.stdout.splitlines()]
    for entry in analyses.values():
        if entry is not None:
            assert all(line in printed for line in entry["summary"].splitlines()), entry["summary"]


def test_messages_go_to_stderr_and_a_failure_prints_no_document(cli, structures):
    home = structures / "home"
    saved = run(cli, ["coord", "block.xyz", "--save", "--json"], structures, home)
    assert saved.returncode == 0
    json.loads(saved.stdout)
    assert "Saved the coordination_number group in" in saved.stderr
    assert "Saved" not in saved.stdout
    missing = run(cli, ["info", "no-such-file.xyz", "--json"], structures, home)
    assert missing.returncode == 1
    assert missing.stdout == ""
    assert "no-such-file.xyz" in missing.stderr


def test_results_json_of_a_frame_wise_file_holds_its_frames(cli, structures):
    home = structures / "home"
    exported = run(cli, ["batch", "block.xyz", "--resolution", "32", "--cutoff", "1.6", "--surface", "--export-hdf5",
                         "--export-dir", "export", "--cache-dir", "cache"], structures, home)
    assert exported.returncode == 0, exported.stderr
    plain = run(cli, ["results", "export/block.hdf5"], structures, home)
    result = run(cli, ["results", "export/block.hdf5", "--json"], structures, home)
    assert plain.returncode == result.returncode == 0, result.stderr
    document = json.loads(result.stdout)
    numbers = json_numbers(document, [])
    # The cell is a text in the document.
    assert all(held(v, d, numbers) for v, d in text_numbers(plain.stdout, r"^Cell:")), plain.stdout
    assert document["frame_count"] == 1
    assert document["cavities"] == [{"resolution": 32, "frame": 0, "domains": 1, "critical_domains": 0,
                                     "surface_cavities": 1, "center_cavities": None}]


@pytest.mark.parametrize("args", [["pdf", "block.xyz", "--out", "model"], ["coord", "block.xyz"],
                                  ["rings", "trajectory.xyz", "--type", "king", "--frames", "all", "--cache-dir",
                                   "cache"]], ids=["pdf atoms shared", "coord atoms shared", "rings frames shared"])
def test_under_mpirun_one_document_from_rank_0_with_the_numbers_of_one_process(cli, structures, args):
    mpirun = shutil.which("mpirun")
    if not mpirun:
        pytest.skip("mpirun is not installed")
    home = structures / "home"
    single = run(cli, [*args, "--json"], structures, home)
    assert single.returncode == 0, single.stderr
    shutil.rmtree(structures / "cache", ignore_errors=True)
    # Containers refuse the cross-memory attach of the shared-memory transport.
    env = dict(os.environ, HOME=str(home), OMPI_MCA_btl_vader_single_copy_mechanism="none")
    # Open MPI's own allocations are reported as leaks under the sanitizers.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    shared = subprocess.run([mpirun, "--allow-run-as-root", "--oversubscribe", "-np", "2", str(cli), *args, "--json"],
                            capture_output=True, text=True, timeout=300, cwd=structures, env=env)
    assert shared.returncode == 0, shared.stderr
    one, two = json.loads(single.stdout), json.loads(shared.stdout)  # a second document would not parse
    for document in (one, two):
        document.pop("time_s", None)
        document.pop("frames_reused", None)
    assert one == two
