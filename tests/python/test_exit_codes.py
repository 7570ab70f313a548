"""Each exit code vitrel-cli documents in its --help, provoked: the table of
documented codes is read from the help page itself, so help and behaviour
cannot drift apart."""
import os
import pathlib
import re
import signal
import subprocess
import time

import pytest

from test_cli import cristobalite_block


def run(cli, args, cwd):
    return subprocess.run([str(cli), *args], capture_output=True, text=True, timeout=120, cwd=cwd,
                          env=dict(os.environ, HOME=str(cwd)))


def documented_codes(cli, tmp_path, command=()):
    page = " ".join(run(cli, [*command, "--help"], tmp_path).stdout.split())
    footer = page[page.index("Exit codes:"):]
    return {int(code): meaning for code, meaning in re.findall(r"(\d+) (success|failure|usage|interrupted)", footer)}


def interrupted(cli, tmp_path, args):
    """Runs a long calculation with stderr on a terminal, sends Ctrl+C once its progress shows."""
    import pty

    master, slave = pty.openpty()
    proc = subprocess.Popen([str(cli), *args], stdout=subprocess.PIPE, stderr=slave, cwd=tmp_path,
                            env=dict(os.environ, HOME=str(tmp_path)))
    os.close(slave)
    seen, deadline = b"", time.monotonic() + 120
    while b"PRIMITIVE" not in seen and time.monotonic() < deadline and proc.poll() is None:
        try:
            seen += os.read(master, 4096)
        except OSError:
            break
    proc.send_signal(signal.SIGINT)
    out, _ = proc.communicate(timeout=60)
    os.close(master)
    return proc.returncode, out


# (meaning of the code, arguments that provoke it); "{block}" is a small structure.
CASES = [
    ("success", ["info", "{block}"]),
    ("success", ["info", "{block}", "--json"]),
    ("success", ["--version"]),
    ("success", ["rings", "--help"]),
    ("failure", ["info", "no-such-file.xyz"]),
    ("failure", ["info", "{block}", "--frame", "7"]),
    ("failure", ["info", "no-such-file.xyz", "--json"]),
    ("failure", ["pdf", "{block}", "--function", "no-such-function"]),
    ("usage", []),
    ("usage", ["infi", "{block}"]),
    ("usage", ["rings", "{block}"]),
    ("usage", ["rings", "{block}", "--type", "kings", "--json"]),
    ("usage", ["info", "{block}", "--frame", "first"]),
]


@pytest.mark.parametrize("meaning, args", CASES, ids=[f"{m}:{' '.join(a)}" for m, a in CASES])
def test_every_documented_exit_code_is_the_one_returned(cli, tmp_path, meaning, args):
    codes = {v: k for k, v in documented_codes(cli, tmp_path).items()}
    assert set(codes) == {"success", "failure", "usage", "interrupted"}
    block = cristobalite_block(tmp_path, 1)
    result = run(cli, [a.replace("{block}", str(block)) for a in args], tmp_path)
    assert result.returncode == codes[meaning], result.stderr
    if meaning != "success":
        assert result.stdout == "" and result.stderr, (result.stdout, result.stderr)


def test_ctrl_c_gives_the_interrupted_code_and_no_document(cli, tmp_path):
    codes = {v: k for k, v in documented_codes(cli, tmp_path, ["rings"]).items()}
    block = cristobalite_block(tmp_path, 3)
    code, out = interrupted(cli, tmp_path, ["rings", str(block), "--type", "primitive", "--cutoff", "20", "--json"])
    assert code == codes["interrupted"] == 130
    assert out == b""


def test_the_manual_page_lists_the_exit_codes(cli, tmp_path):
    # The manual page is generated from --help; its source is the same footer.
    manual = pathlib.Path(cli).parents[1] / "packaging" / "vitrel-cli.1.gz"
    if not manual.exists():
        pytest.skip("no manual page built (help2man missing)")
    import gzip

    text = " ".join(gzip.decompress(manual.read_bytes()).decode().replace("\\-", "-").split())
    assert re.search(r"Exit codes: 0 success; 1 failure .*2 usage error .*130 interrupted", text), text[-2000:]
