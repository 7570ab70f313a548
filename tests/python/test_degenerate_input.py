"""Degenerate structures and arguments: every command and the Python module
refuse them within seconds with the rule named (exit 1), never crash or hang;
--force / force=True insists where the rule is a judgement."""
import math
import resource
import subprocess

import pytest

# Seconds a refusal may take; the cases used to hang, crash or take minutes.
PROMPT = 30


def structure(path, cell, atoms):
    lines = [str(len(atoms)), cell] + [f"{symbol} {x} {y} {z}" for symbol, x, y, z in atoms]
    path.write_text("\n".join(lines) + "\n")
    return path


def fibonacci_cluster(n, centre=10.0):
    """n Si on a sphere of radius 1 A: all closer than the Si-Si bond length."""
    golden = math.pi * (3 - math.sqrt(5))
    points = []
    for i in range(n):
        z = 1 - 2 * (i + 0.5) / n
        r = math.sqrt(1 - z * z)
        points.append(("Si", centre + r * math.cos(golden * i), centre + r * math.sin(golden * i), centre + z))
    return points


@pytest.fixture
def files(tmp_path):
    return {
        "empty": structure(tmp_path / "empty.xyz", "CUB 10.0", []),
        "three": structure(tmp_path / "three.xyz", "CUB 10.0", [("Si", 5, 5, 5), ("O", 6.6, 5, 5), ("O", 5, 6.6, 5)]),
        "on_centre": structure(tmp_path / "on_centre.xyz", "CUB 10.0",
                               [("Si", 5, 5, 5), ("O", 5, 5, 5), ("O", 6.6, 5, 5), ("O", 5, 6.6, 5),
                                ("O", 5, 5, 6.6)]),
        "tiny": structure(tmp_path / "tiny.xyz", "CUB 3.0", [("Si", 0, 0, 0), ("O", 1.5, 0, 0), ("O", 0, 1.5, 0)]),
        "one_point": structure(tmp_path / "one_point.xyz", "CUB 20.0", [("Si", 10, 10, 10)] * 4000),
        "cluster": structure(tmp_path / "cluster.xyz", "CUB 20.0", fibonacci_cluster(20)),
    }


def limit_address_space(gigabytes):
    def apply():
        limit = int(gigabytes * 2**30)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


@pytest.fixture(scope="session")
def sanitized(cli):
    """AddressSanitizer reserves terabytes of address space: no limit can hold it."""
    return "libasan" in subprocess.run(["ldd", str(cli)], capture_output=True, text=True).stdout


def run(cli, args, cwd, sanitized):
    # Every run is capped at 3 GB: a refusal that failed must not take the machine.
    return subprocess.run([str(cli), *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=PROMPT,
                          preexec_fn=None if sanitized else limit_address_space(3))


CLI_REFUSALS = [
    # Empty structure: cavities used to hang growing memory, pdf to hit a null reference.
    (["cavities", "{empty}"], "Cavity calculations need a structure with atoms: this one has none."),
    (["pdf", "{empty}"], "The pair distribution functions need a structure with atoms: this one has none."),
    (["angles", "{empty}"], "Bond-angle distributions need a structure with atoms: this one has none."),
    (["rings", "{empty}", "--type", "guttman"], "Ring searches need a structure with atoms: this one has none."),
    (["polyhedra", "{empty}", "--center", "Si", "--corner", "O", "--rmax", "2"],
     "Coordination polyhedra need a structure with atoms: this one has none."),
    (["bonds", "{empty}", "--suggest"], "Bond-length suggestions need a structure with atoms: this one has none."),
    (["network", "{empty}"], "Network connectivity analyses need a structure with atoms: this one has none."),
    (["coord", "{empty}"], "Coordination numbers need a structure with atoms: this one has none."),
    (["voronoi", "{empty}"], "Voronoi volumes need a structure with atoms: this one has none."),
    (["pores", "{empty}", "--probe", "0.5"], "Pore analyses need a structure with atoms: this one has none."),
    # Steps and bins: r of a 10 A cube runs to 5 A, at most 1e7 points per grid.
    (["pdf", "{three}", "--dr", "1e10"], "dr must be between 5e-07 and 5 A for this cell (got 1e+10)."),
    (["pdf", "{three}", "--dq", "1e10"], "dq must be between 2.47e-06 and 24.7 1/A for this Q range (got 1e+10)."),
    (["pdf", "{three}", "--qmin", "0"], "qmin must be a positive number of 1/A (got 0)."),
    (["angles", "{three}", "--bins", "1000000000"], "--bins must be between 1 and 10000 (got 1000000000)."),
    (["polyhedra", "{three}", "--center", "Si", "--corner", "O", "--rmax", "2", "--bins", "0"],
     "--bins must be between 1 and 10000 (got 0)."),
    # Coincident atoms where a distance divides (polyhedra used to crash).
    (["polyhedra", "{on_centre}", "--center", "Si", "--corner", "O", "--rmax", "2"],
     "Atoms 1 and 2 (centre and corner) are 0 A apart"),
    (["angles", "{on_centre}"], "Atoms 1 and 2 (bonded) are 0 A apart"),
    # Ring searches: the true cutoff limit, and absurd bond graphs (used to run for minutes).
    (["rings", "{three}", "--type", "primitive", "--cutoff", "511"],
     "The ring size cutoff must be at most 510 atoms (got 511)."),
    (["rings", "{one_point}", "--type", "guttman"], "Atom 1 has 3999 bonds (4000 atoms have more than 16)"),
    (["rings", "{one_point}", "--type", "primitive"], "insist with rings --force (force=True in Python)"),
    # Cavity grids: 1024^3 points at 11 bytes do not fit under 3 GB, --force or not.
    (["cavities", "{tiny}", "--resolution", "1024"],
     "The cavity grids at resolution 1024 need at least 11.8 GB, but only"),
    (["cavities", "{tiny}", "--resolution", "1024", "--force"], "need at least 11.8 GB"),
    # A 3 A cell with radius 2.8: steps below 2.8 / 200 A beyond resolution 4 + 200 * 3 / 2.8.
    (["cavities", "{tiny}", "--resolution", "300"],
     "The finest sensible resolution for this cell is 218; insist with cavities --force"),
]


@pytest.mark.parametrize("args, message", CLI_REFUSALS, ids=[" ".join(a) for a, _ in CLI_REFUSALS])
def test_cli_refuses_with_the_rule_named(cli, files, tmp_path, sanitized, args, message):
    if sanitized and "need at least" in message:
        pytest.skip("the memory figure is known only under an address-space limit, which cannot hold ASan")
    result = run(cli, [a.format(**files) for a in args], tmp_path, sanitized)
    assert result.returncode == 1, (result.returncode, result.stderr)
    assert message in result.stderr
    assert "Traceback" not in result.stderr and result.stdout.count("Wrote") == 0


def test_cli_force_insists(cli, files, tmp_path, sanitized):
    # K20: every triangle is a shortest ring, C(20, 3) = 1140.
    rings = run(cli, ["rings", files["cluster"], "--type", "guttman", "--force"], tmp_path, sanitized)
    assert rings.returncode == 0, rings.stderr
    assert "Rings:           1140" in rings.stdout
    # Just beyond the fineness limit, forced: the calculation runs (232^3 points, 140 MB).
    cavities = run(cli, ["cavities", files["tiny"], "--resolution", "232", "--force"], tmp_path, sanitized)
    assert cavities.returncode == 0, cavities.stderr
    assert "Grid:            232 x 232 x 232" in cavities.stdout


def test_python_wrong_types_and_impossible_values(vk, files):
    three = vk.read(files["three"])
    empty = vk.read(files["empty"])
    tiny = vk.read(files["tiny"])
    cluster = vk.read(files["cluster"])
    cases = [
        (lambda: vk.RINGs(None), TypeError, ""),
        (lambda: vk.RINGs.from_indices(None, "guttman", []), TypeError, ""),
        (lambda: vk.cavities(None), TypeError, ""),
        (lambda: vk.cavities(tiny, cutoff_radii="2.8"), TypeError, "cutoff_radii must be None, a number or a dict"),
        (lambda: vk.cavities(tiny, cutoff_radii={"Si": "x", "O": 1.0}), TypeError, "cutoff_radii must be"),
        (lambda: vk.bond_angles(three, bins="10"), TypeError, ""),
        (lambda: vk.pdf(three, dr=1e10), ValueError, "dr must be between 5e-07 and 5 A for this cell"),
        (lambda: vk.pdf(three, qmax=0.1), ValueError, "qmax must be a number above qmin = 0.3 1/A (got 0.1)"),
        (lambda: vk.pdf(empty), ValueError, "need a structure with atoms"),
        (lambda: vk.cavities(empty), ValueError, "need a structure with atoms"),
        (lambda: vk.bond_angles(three, bins=10**9), ValueError, "between 1 and 10000"),
        (lambda: vk.RINGs(three).calculate("primitive", cutoff_size=511), ValueError, "at most 510 atoms (got 511)"),
        (lambda: vk.RINGs(cluster).calculate("guttman"), ValueError, "Atom 1 has 19 bonds"),
        (lambda: vk.cavities(tiny, resolution=300), ValueError, "finest sensible resolution for this cell is 218"),
        (lambda: vk.CavityAnalysis(None).run(), TypeError, ""),
        (lambda: vk.RINGs.from_indices(three, "guttman", [[0, 1]]), ValueError, "a ring has at least 3 atoms, not 2"),
        (lambda: vk.density("SiO2", -1.0), ValueError, "must be a finite number >= 0, not -1"),
        (lambda: vk.num_density("SiO2", float("nan")), ValueError, "must be a finite number >= 0, not nan"),
        (lambda: vk.neighbour_table(three, [float("nan")] * 3, [2.0] * 3), ValueError, "finite numbers >= 0"),
        (lambda: vk.RingAnalysis(cluster, close=False).run(), ValueError, "ring searches refuse more than 16 bonds"),
    ]
    for call, kind, text in cases:
        with pytest.raises(kind, match=None) as caught:
            call()
        assert text in str(caught.value)
    assert vk.RINGs(cluster).calculate("guttman", force=True) == 1140
    forced = vk.RingAnalysis(cluster, close=False, num_parallel=0, force=True)
    forced.run()
    assert len(forced.guttman_ring.rings) == 1140
    assert vk.cavities(tiny, resolution=232, force=True, cache_directory=None).domains is not None


def test_python_survives_what_used_to_kill_it(vitrelkit_dir, files):
    # A crash would take the interpreter: run each in its own.
    for code in ["vk.RINGs(None)", "vk.cavities(None)", "vk.pdf(vk.read(THREE), dr=1e10)"]:
        script = (f"import sys; sys.path.insert(0, {str(vitrelkit_dir)!r}); import vitrelkit as vk\n"
                  f"THREE = {str(files['three'])!r}\n"
                  f"try:\n    {code}\nexcept (TypeError, ValueError) as e:\n    print(type(e).__name__)\n")
        result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=PROMPT,
                                preexec_fn=limit_address_space(3))
        assert result.returncode == 0, (code, result.returncode, result.stderr)
        assert result.stdout.strip() in ("TypeError", "ValueError"), code
