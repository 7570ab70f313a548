"""vitrelkit over trajectories: read_frames reads one frame at a time, and pdf, coordination_numbers and
bond_angles with frames= average the single-frame results (checked here with numpy)."""
import types

import numpy as np
import pytest

FRAMES = 6


@pytest.fixture
def trajectory(tmp_path):
    rng = np.random.default_rng(11)
    atoms, edge = 90, 11.0
    base = rng.uniform(-edge / 2, edge / 2, size=(atoms, 3))
    lines = []
    for _ in range(FRAMES):
        positions = base + rng.normal(scale=0.3, size=base.shape)
        lines += [str(atoms), f"CUB {edge}"]
        lines += [f"{'Si' if i % 3 == 0 else 'O'} {x:.6f} {y:.6f} {z:.6f}" for i, (x, y, z) in enumerate(positions)]
    path = tmp_path / "t.xyz"
    path.write_text("\n".join(lines) + "\n")
    return path


def test_read_frames_yields_the_selected_frames_lazily(vk, trajectory):
    frames = vk.read_frames(trajectory)
    assert isinstance(frames, types.GeneratorType)  # nothing read up front
    read = list(frames)
    assert len(read) == FRAMES
    for k, atoms in enumerate(read):
        np.testing.assert_array_equal(atoms.positions, vk.read(str(trajectory), k).positions)
    assert [len(a.elements) for a in vk.read_frames(trajectory, "1,3-4")] == [90] * 3
    np.testing.assert_array_equal(next(vk.read_frames(trajectory, [4])).positions,
                                  vk.read(str(trajectory), 4).positions)


@pytest.mark.parametrize("frames, error, message", [
    ("0,6", ValueError, "frame 6 is not in the file, which has 6 frames"),
    ("2-1", ValueError, "--frames expects 'all' or frame numbers"),
    ([-1], ValueError, "--frames expects"),
])
def test_a_bad_selection_fails_before_any_frame_is_read(vk, trajectory, frames, error, message):
    with pytest.raises(error, match=message):
        vk.read_frames(trajectory, frames)


def by_label(result, analysis):
    """label -> row (pdf: the whole arrays by name; coordination: (element, CN) -> count; angles: trio -> row),
    so that frames with different coordination numbers or triplets compare on the union, absent ones as 0."""
    if analysis == "coordination_numbers":
        counts = np.asarray(result.list_counts)
        return {(e, int(c)): counts[i, j] for i, e in enumerate(result.elems) for j, c in enumerate(result.coord_num)}
    if analysis == "bond_angles":
        return {t: np.asarray(result.ncth)[i] for i, t in enumerate(result.trios)}
    return {f: np.asarray(getattr(result, f)) for f in ("partial_gr", "gr_neutron", "Gr_neutron", "Tr_neutron",
                                                        "Nr_neutron", "partial_sq", "sq_neutron", "sq_xray")}


@pytest.mark.parametrize("analysis, options", [
    ("pdf", {}),
    ("pdf", {"dr": 0.1, "qmax": 12.0}),
    ("coordination_numbers", {}),
    ("bond_angles", {"bins": 18}),
])
def test_frames_keyword_gives_the_mean_of_the_single_frames(vk, trajectory, analysis, options):
    compute = getattr(vk, analysis)
    singles = [by_label(compute(vk.read(str(trajectory), k), **options), analysis) for k in range(FRAMES)]
    mean = compute(str(trajectory), frames="all", **options)
    assert mean.frames == list(range(FRAMES))
    assert len(mean.per_frame) == FRAMES
    averaged = by_label(mean.result, analysis)
    labels = set().union(*singles)
    assert set(averaged) == labels
    for label in labels:
        template = next(s[label] for s in singles if label in s)
        expected = np.mean([s.get(label, np.zeros_like(template)) for s in singles], axis=0)
        np.testing.assert_allclose(averaged[label], expected, rtol=1e-12, atol=1e-14, err_msg=str(label))
    for label, values in by_label(mean.per_frame[2], analysis).items():
        np.testing.assert_array_equal(values, singles[2][label])


def test_frames_keyword_needs_a_path(vk, trajectory):
    with pytest.raises(TypeError, match="path of the structure file"):
        vk.pdf(vk.read(str(trajectory)), frames="all")


def test_results_file_reads_a_pdf_stored_over_frames(vk, cli, trajectory, tmp_path):
    import subprocess

    saved = subprocess.run([str(cli), "pdf", str(trajectory), "--frames", "0-2", "--save", "--cache-dir",
                            str(tmp_path / "cache")], capture_output=True, text=True, cwd=tmp_path, timeout=300)
    assert saved.returncode == 0, saved.stderr
    results = vk.ResultsFile(str(tmp_path / "t.hdf5"), "r")
    results.read()
    stored = results.frames_pdf
    assert stored.frames == [0, 1, 2]
    single = vk.pdf(vk.read(str(trajectory), 1))
    np.testing.assert_array_equal(stored.per_frame[1].sq_xray, single.sq_xray)
    np.testing.assert_allclose(stored.mean.gr_neutron, vk.pdf(str(trajectory), frames="0-2").result.gr_neutron,
                               rtol=0, atol=0)
    assert results.pdf is None and results.frames_bond_angle is None
