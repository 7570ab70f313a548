"""The type stubs of vitrelkit against the built module: mypy's stubtest for
names, classes, properties and the Python part's signatures, and the compiled
functions' parameters against the signatures pybind11 writes into their
docstrings (stubtest cannot see those)."""
import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
STUB = HERE.parents[1] / "src" / "python" / "_vitrelkit.pyi"


def test_stubtest_finds_the_stubs_and_the_module_in_agreement(vitrelkit_dir, tmp_path):
    env = dict(os.environ, PYTHONPATH=str(vitrelkit_dir), MYPYPATH=str(vitrelkit_dir),
               MYPY_CACHE_DIR=str(tmp_path / "mypy_cache"))
    result = subprocess.run(
        ["/usr/bin/python3", "-m", "mypy.stubtest", "--concise", "--mypy-config-file", str(HERE / "stubs" / "mypy.ini"),
         "--allowlist", str(HERE / "stubs" / "allowlist.txt"), "_vitrelkit", "vitrelkit"],
        capture_output=True, text=True, timeout=600, cwd=tmp_path, env=env)
    assert result.returncode == 0, result.stdout + result.stderr


def split_top_level(text):
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    return parts


def docstring_parameters(name, doc):
    """[(name, kind, default text or None)] of each signature pybind11 wrote: kind is
    'positional' (unnamed argN), 'keyword' or 'keyword-only'."""
    signatures = re.findall(rf"^(?:\d+\. )?{re.escape(name)}\((.*)\) -> .*$", doc, re.M)
    out = []
    for text in signatures:
        params, kind = [], "keyword"
        for part in split_top_level(text):
            if part == "*":
                kind = "keyword-only"
                continue
            pname, _, rest = part.partition(":")
            default = rest.split(" = ", 1)[1].strip() if " = " in rest else None
            if pname == "self":
                continue
            params.append((pname, "positional" if re.fullmatch(r"arg\d+", pname) else kind, default))
        out.append(params)
    return out


def stub_parameters(node):
    a = node.args
    params = []
    defaults = [None] * (len(a.posonlyargs) + len(a.args) - len(a.defaults)) + list(a.defaults)
    for arg, default in zip(a.posonlyargs + a.args, defaults):
        kind = "positional" if arg in a.posonlyargs else "keyword"
        params.append((arg.arg, kind, default))
    for arg, default in zip(a.kwonlyargs, a.kw_defaults):
        params.append((arg.arg, "keyword-only", default))
    return [p for p in params if p[0] not in ("self", "cls")]


def stub_functions():
    tree = ast.parse(STUB.read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    found.setdefault(f"{node.name}.{item.name}", []).append(item)
    return found


def compiled_callables(module):
    for name, value in vars(module).items():
        if name.startswith("_"):
            continue
        if inspect.isbuiltin(value):
            yield name, name, value
        elif inspect.isclass(value) and not issubclass(value, BaseException):
            for attr, member in vars(value).items():
                if attr.startswith("__") and attr not in ("__init__", "__enter__", "__exit__", "__len__",
                                                          "__getitem__", "__iter__"):
                    continue
                function = member.__func__ if isinstance(member, staticmethod) else member
                if callable(function) and type(function).__name__ in ("builtin_function_or_method",
                                                                      "instancemethod"):
                    yield f"{name}.{attr}", attr, function


def shape(name, kind):
    # A positional-only parameter's name is not part of the interface.
    return (None if kind == "positional" else name, kind)


def same_default(stub_default, text):
    if stub_default is None or text is None:
        return stub_default is None and text is None
    if isinstance(stub_default, ast.Constant) and stub_default.value is Ellipsis:
        return True  # "..." in a stub: the value is documented elsewhere
    try:
        return ast.literal_eval(stub_default) == ast.literal_eval(text)
    except ValueError:
        return True  # an object default pybind11 prints by repr


def test_compiled_signatures_match_the_stubs(vk):
    module = sys.modules["_vitrelkit"]
    stubs = stub_functions()
    problems = []
    for qualified, name, function in compiled_callables(module):
        documented = docstring_parameters(name, function.__doc__ or "")
        if not documented:
            continue  # pybind11's own placeholders (no signature written)
        if qualified not in stubs:
            if not (name == "__init__" and "raise" in (function.__doc__ or "").lower()):
                problems.append(f"{qualified}: not in the stubs")
            continue
        declared = [stub_parameters(node) for node in stubs[qualified]]
        for params in documented:
            if not any([shape(n, k) for n, k, _ in params] == [shape(n, k) for n, k, _ in mine]
                       and all(same_default(d, t) for (_, _, d), (_, _, t) in zip(mine, params))
                       for mine in declared):
                problems.append(f"{qualified}: module {params}, stub "
                                f"{[[(n, k, ast.unparse(d) if d else None) for n, k, d in m] for m in declared]}")
    assert not problems, "\n".join(problems)
