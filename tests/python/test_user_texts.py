"""Texts users read: the program's one name and no known misspelling.

Scans the string literals of the sources and the shipped resources (pages,
guide, desktop entry). Names of files and stored keys are not texts users
read and never contain the words below.
"""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')

# The name the program had before, and misspellings once shipped.
FORBIDDEN = [
    ("porelab", "the program is called VITREL"),
    ("slect", "select"),
    ("alreagy", "already"),
    ("compution", "computation"),
    ("exsist", "exist"),
    ("extention", "extension"),
    ("acoording", "according"),
    ("fring", "ring"),
    ("tyep", "type"),
    ("xtz file", "XYZ file"),
    ("has generated", "has been created"),
    ("has loaded", "has been loaded"),
    ("has opened", "has been opened"),
    ("rings has", "rings have"),
    ("not longer", "no longer"),
    ("must be same", "must be the same"),
    ("center bases", "center based"),
]


def user_texts():
    """(place, text) for each string literal and each resource line."""
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".py"}:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if line.lstrip().startswith("#include"):
                continue
            for literal in LITERAL.findall(line):
                yield f"{path.relative_to(ROOT)}:{number}", literal
    for path in sorted((ROOT / "resources").rglob("*")):
        if path.suffix not in {".html", ".desktop", ".xml", ".in"}:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            yield f"{path.relative_to(ROOT)}:{number}", line


def test_the_scan_sees_the_texts():
    texts = [text for _, text in user_texts()]
    # The welcome line and a ring page heading: the scan reads both kinds of source.
    assert any("Welcome to VITREL" in text for text in texts)
    assert any("Atoms in ring order" in text for text in texts)


@pytest.mark.parametrize("word,instead", FORBIDDEN)
def test_no_forbidden_word(word, instead):
    pattern = re.compile(r"\b" + re.escape(word) + r"\b", re.IGNORECASE)
    found = [f"{place}: {text}" for place, text in user_texts() if pattern.search(text)]
    assert not found, f"'{word}' ({instead}) in:\n" + "\n".join(found)
