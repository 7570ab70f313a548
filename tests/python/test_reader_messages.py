"""Every refusal of a damaged structure file names the file, whichever reader and whichever damage."""
import pathlib
import random

import pytest

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "data"
SOURCES = ["cube10_three_atoms.xyz", "two_frames.xyz", "two_frames_nocell.xyz", "lattice_comment.xyz", "nacl.exyz",
           "cube5.cfg", "tetragonal.cfg", "alpha_quartz.cif"]
TOKENS = [b"x", b"nan", b"1e400", b"-1", b"", b"Qq", b"99999999999999999999", b"\xff", b"3.5", b"0"]


def damage(rng, data):
    """One random damage of the kinds an editor, a transfer or a disk makes."""
    lines = data.split(b"\n")
    kind = rng.randrange(6)
    if kind == 0 and data:  # one byte changed
        i = rng.randrange(len(data))
        return data[:i] + bytes([rng.randrange(256)]) + data[i + 1:]
    if kind == 1 and len(lines) > 1:  # a line lost
        del lines[rng.randrange(len(lines))]
    elif kind == 2:  # a line twice
        i = rng.randrange(len(lines))
        lines.insert(i, lines[i])
    elif kind == 3:  # cut short
        return data[:rng.randrange(len(data) + 1)]
    elif kind == 4:  # one field replaced
        i = rng.randrange(len(lines))
        words = lines[i].split()
        if words:
            words[rng.randrange(len(words))] = rng.choice(TOKENS)
            lines[i] = b" ".join(words)
    else:  # a blank line
        lines.insert(rng.randrange(len(lines) + 1), b"")
    return b"\n".join(lines)


@pytest.mark.parametrize("source", SOURCES)
def test_every_refusal_names_the_file(vk, tmp_path, source):
    rng = random.Random(source)  # the same damages on every run
    original = (TESTDATA / source).read_bytes()
    elements = ["Si", "O"] if source.endswith(".cfg") else None
    refusals = 0
    for k in range(60):
        path = tmp_path / f"damaged{k}_{source}"
        path.write_bytes(damage(rng, damage(rng, original)) if k % 2 else damage(rng, original))
        for frame in (0, 1):
            try:
                vk.read(path, frame=frame, elements=elements)
            except (vk.FileError, ValueError, KeyError, IndexError) as error:
                refusals += 1
                assert path.name in str(error), f"{type(error).__name__}: {error}"
    assert refusals > 0
