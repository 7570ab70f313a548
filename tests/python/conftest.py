import pathlib

import pytest


def pytest_addoption(parser):
    parser.addoption("--cli", action="store", default=None, help="path of the built vitrel-cli")
    parser.addoption("--fixture-writer", action="store", default=None,
                     help="path of the built write_results_fixture")
    parser.addoption("--vitrelkit", action="store", default=None,
                     help="directory holding the built vitrelkit package (<build>/python)")
    parser.addoption("--cli-test-hooks", action="store", default=None,
                     help="path of the built vitrel-cli-test-hooks (saves that can be killed or slowed)")


@pytest.fixture(scope="session")
def cli(request):
    path = request.config.getoption("--cli")
    if not path:
        pytest.skip("--cli not given")
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def samples():
    return pathlib.Path(__file__).resolve().parents[2] / "data" / "structures"


@pytest.fixture(scope="session")
def fixture_writer(request):
    path = request.config.getoption("--fixture-writer")
    if not path:
        pytest.skip("--fixture-writer not given")
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def cli_test_hooks(request):
    path = request.config.getoption("--cli-test-hooks")
    if not path:
        pytest.skip("--cli-test-hooks not given")
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def vitrelkit_dir(request):
    path = request.config.getoption("--vitrelkit")
    if not path:
        pytest.skip("--vitrelkit not given")
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def vk(vitrelkit_dir):
    import sys

    import matplotlib

    matplotlib.use("Agg")
    if str(vitrelkit_dir) not in sys.path:
        sys.path.insert(0, str(vitrelkit_dir))
    import vitrelkit

    return vitrelkit
