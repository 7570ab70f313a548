"""The documentation in docs/ is true: its Python examples pass as doctests,
its command-line examples run and print what they show, and the results-file
page lists every dataset the programs write, with the right number of
dimensions."""
import math
import os
import pathlib
import re
import shutil
import subprocess

import h5py
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
DATA = ROOT / "tests" / "data"
# The structures the examples name, found in the folder they run in.
EXAMPLE_FILES = ("beta-cristobalite_ideal_3x3x3.xyz", "small_sio2.lammpstrj")


def scratch(tmp_path, name):
    folder = tmp_path / name
    folder.mkdir()
    for example in EXAMPLE_FILES:
        shutil.copy(DATA / example, folder)
    (folder / "home").mkdir()
    return folder


def test_python_examples_pass_as_doctests(vitrelkit_dir, tmp_path):
    folder = scratch(tmp_path, "doctest")
    env = dict(os.environ, PYTHONPATH=str(vitrelkit_dir), HOME=str(folder / "home"))
    # Started in the folder: vitrelkit resolves relative paths against it.
    result = subprocess.run(["/usr/bin/python3", "-m", "sphinx", "-W", "--keep-going", "-b", "doctest", "-E",
                             "-d", str(tmp_path / "doctrees"), str(DOCS), str(tmp_path / "out")],
                            capture_output=True, text=True, timeout=600, cwd=folder, env=env)
    assert result.returncode == 0, result.stdout[-6000:] + result.stderr[-3000:]
    summary = re.search(r"(\d+) tests\s+0 failures in tests", result.stdout)
    assert summary and int(summary.group(1)) > 0, result.stdout[-2000:]


def console_examples(page):
    """(command, shown output lines) of each "$ vitrel-cli" line of the page's console blocks."""
    examples, block = [], False
    for line in page.read_text().splitlines():
        if line.startswith(".. code-block:: console"):
            block = True
            continue
        if block and line and not line.startswith("   "):
            block = False
        if not block or not line.strip():
            continue
        text = line[3:]
        if text.startswith("$ "):
            examples.append((text[2:], []))
        elif examples:
            examples[-1][1].append(text)
    return examples


def shown_in(expected, output):
    """Each shown line, blanks collapsed and "..." standing for anything, matches a
    line of the output, in the order shown."""
    lines = [" ".join(line.split()) for line in output.splitlines()]
    position = 0
    for shown in expected:
        pattern = ".*".join(re.escape(part) for part in " ".join(shown.split()).split("..."))
        found = next((k for k in range(position, len(lines)) if re.fullmatch(pattern, lines[k])), None)
        if found is None:
            return shown
        position = found + 1
    return None


PAGES = sorted(p for p in DOCS.rglob("*.rst") if console_examples(p))


@pytest.mark.parametrize("page", PAGES, ids=[str(p.relative_to(DOCS)) for p in PAGES])
def test_command_line_examples_run_and_print_what_they_show(cli, tmp_path, page):
    folder = scratch(tmp_path, page.stem)
    for command, expected in console_examples(page):
        words = command.split()
        assert words[0] == "vitrel-cli", command
        result = subprocess.run([str(cli), *words[1:]], capture_output=True, text=True, timeout=300, cwd=folder,
                                env=dict(os.environ, HOME=str(folder / "home")))
        assert result.returncode == 0, f"{command}\n{result.stderr}"
        missing = shown_in(expected, result.stdout)
        assert missing is None, f"{command}: '{missing}' not in\n{result.stdout}"


def page_sections():
    """The results-file page cut at the frame-wise file's section: (results file, frame-wise file)."""
    text = (DOCS / "results_file.rst").read_text()
    cut = text.index("The frame-wise results file\n")
    return text[:cut], text[cut:]


def documented_datasets(text=None):
    """{path pattern: set of allowed dimension counts (None: as another group)} of a part of the results-file page."""
    text = page_sections()[0] if text is None else text
    rows = re.findall(r"^   \* - ``([^`]+)``\n     - (.*)$", text, re.M)
    documented = {}
    for path, shape in rows:
        if shape.startswith("as in"):
            documented[path] = None
            continue
        dims = set()
        for alternative in shape.split(" or "):
            inside = alternative.strip()[1:-1].strip()
            dims.add(0 if not inside else inside.count(",") + 1)
        documented[path] = dims
    return documented


@pytest.fixture(scope="module")
def full_results_file(cli, tmp_path_factory):
    """A results file with every group, written by the commands, and one with the frame averages."""
    folder = tmp_path_factory.mktemp("layout")
    shutil.copy(DATA / "beta-cristobalite_ideal_3x3x3.xyz", folder / "block.xyz")
    lines = (folder / "block.xyz").read_text().splitlines()
    shifted = lines[:2] + [f"{s} {float(x) + 0.05 * math.sin(k):.6f} {y} {z}"
                           for k, (s, x, y, z) in enumerate(line.split() for line in lines[2:])]
    (folder / "trajectory.xyz").write_text("\n".join(lines + shifted) + "\n")
    commands = [
        ["coord", "block.xyz"], ["angles", "block.xyz"], ["pdf", "block.xyz", "--rmax", "8"],
        ["polyhedra", "block.xyz", "--center", "Si", "--corner", "O", "--rmax", "2.0"],
        ["rings", "block.xyz", "--type", "guttman"], ["rings", "block.xyz", "--type", "king"],
        ["rings", "block.xyz", "--type", "primitive", "--cutoff", "12"],
        ["cavities", "block.xyz", "--resolution", "32", "--cutoff", "1.6", "--gyration"],
        ["network", "block.xyz"], ["voronoi", "block.xyz"],
        ["pdf", "trajectory.xyz", "--frames", "all", "--rmax", "8"], ["coord", "trajectory.xyz", "--frames", "all"],
        ["angles", "trajectory.xyz", "--frames", "all"],
    ]
    env = dict(os.environ, HOME=str(folder))
    for command in commands:
        result = subprocess.run([str(cli), *command, "--save", "--cache-dir", "cache"]
                                if "--frames" in command else [str(cli), *command, "--save"],
                                capture_output=True, text=True, timeout=300, cwd=folder, env=env)
        assert result.returncode == 0, f"{command}: {result.stderr}"
    return folder / "block.hdf5", folder / "trajectory.hdf5"


def written_datasets(path):
    found = {}

    def visit(name, item):
        if isinstance(item, h5py.Dataset):
            # Numbered members of one kind: triangles0, multicavities3, frame1.
            pattern = re.sub(r"(triangles|multicavities)\d+$", r"\1<i>", name)
            pattern = re.sub(r"(^|/)frame\d+/", r"\1frame<k>/", pattern)
            pattern = re.sub(r"(^|/)resolution\d+/", r"\1resolution<n>/", pattern)
            found.setdefault(pattern, set()).add(item.ndim)

    with h5py.File(path, "r") as f:
        f.visititems(visit)
    return found


def expand(documented):
    """The documented patterns with the cavity groups and the frame groups spelled out."""
    out = {}
    for path, dims in documented.items():
        if dims is None:
            group, member = re.fullmatch(r"(.+)/<(\w+)>", path).groups()
            for other, other_dims in documented.items():
                if other_dims is not None and other.startswith(member + "/"):
                    out[f"{group}/{other.split('/', 1)[1]}"] = other_dims
            continue
        out[path] = dims
        kind, _, name = path.partition("/")
        if kind == "domains" and name != "centers":
            for cavities in ("surface_cavities", "center_cavities"):
                out[f"{cavities}/{name}"] = dims
        if kind == "surface_cavities":
            out[f"center_cavities/{name}"] = dims
    return out


def test_results_file_page_lists_every_dataset_with_its_dimensions(full_results_file):
    documented = expand(documented_datasets())
    written = {}
    for path in full_results_file:
        for name, dims in written_datasets(path).items():
            written.setdefault(name, set()).update(dims)
    assert sorted(set(written) - set(documented)) == [], "written but not documented"
    # Every documented dataset is written by one of the commands above.
    assert sorted(set(documented) - set(written)) == [], "documented but not written"
    wrong = {name: (dims, documented[name]) for name, dims in written.items() if not dims <= documented[name]}
    assert wrong == {}, "dimensions differ from the page (written, documented)"


# Result classes and the group whose datasets their fields are.
RESULT_GROUPS = {"PdfResult": "pdf", "CoordinationNumberResult": "coordination_number", "BondAngleResult": "bond_angle",
                 "TetrahedraResult": "tetrahedra", "NetworkResult": "network", "VoronoiResult": "voronoi"}


def test_result_fields_are_the_documented_datasets_of_their_group(vk):
    documented = documented_datasets()
    for name, group in RESULT_GROUPS.items():
        fields = {a for a, v in vars(getattr(vk, name)).items() if isinstance(v, property)}
        datasets = {path.split("/", 1)[1] for path in documented if path.startswith(group + "/")}
        # The one field named apart, as the reference says.
        fields = {"elements" if f == "elems" else f for f in fields}
        assert fields == datasets, name


def test_frame_wise_file_page_lists_its_datasets(cli, tmp_path):
    folder = tmp_path
    shutil.copy(DATA / "beta-cristobalite_ideal_3x3x3.xyz", folder / "block.xyz")
    result = subprocess.run([str(cli), "batch", "block.xyz", "--resolution", "32", "--cutoff", "1.6", "--surface",
                             "--center", "--gyration", "--export-hdf5", "--export-dir", "export", "--cache-dir",
                             "cache"], capture_output=True, text=True, timeout=300, cwd=folder,
                            env=dict(os.environ, HOME=str(folder)))
    assert result.returncode == 0, result.stderr
    results_part, frame_part = page_sections()
    cavity_datasets = {path: dims for path, dims in expand(documented_datasets(results_part)).items()
                       if path.split("/")[0] in ("domains", "surface_cavities", "center_cavities", "critical_domains")}
    documented = {}
    for path, dims in documented_datasets(frame_part).items():
        if path.endswith("/<cavities>"):
            prefix = path[:-len("<cavities>")]
            documented.update({prefix + name: d for name, d in cavity_datasets.items()})
        elif path.startswith("info/resolution<n>/"):
            for kind in ("domains", "surface_cavities", "center_cavities"):
                documented[f"info/resolution<n>/{kind}"] = dims
        else:
            documented[path] = dims
    written = written_datasets(folder / "export" / "block.hdf5")
    assert sorted(set(written) - set(documented)) == [], "written but not documented"
    assert sorted(set(documented) - set(written)) == [], "documented but not written"
    assert {n: d for n, d in written.items() if not d <= documented[n]} == {}
