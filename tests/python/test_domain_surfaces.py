"""Domain surfaces from the distance to the atom spheres: a spherical void's
area against 4 pi R^2."""
import numpy as np
import pytest

R, SHELL_RADIUS, EDGE = 5.0, 2.0, 20.0


@pytest.fixture(scope="module")
def void(vk):
    """A void of radius R at the centre of a 20 A cube: 10 000 O of radius 2 A
    on the sphere of radius R + 2 (Fibonacci points, 0.25 A apart), their
    spheres meeting in the void's wall, and Si of radius 2 A on a 1.5 A lattice
    filling the rest. Between neighbouring O the wall bulges out by about
    0.004 A, which makes its true area some 0.3 % larger than 4 pi R^2."""
    n = 10000
    i = np.arange(n) + 0.5
    polar = np.arccos(1 - 2 * i / n)
    azimuth = np.pi * (1 + 5 ** 0.5) * i
    shell = (R + SHELL_RADIUS) * np.c_[np.cos(azimuth) * np.sin(polar), np.sin(azimuth) * np.sin(polar),
                                       np.cos(polar)]
    axis = np.arange(-EDGE / 2, EDGE / 2, 1.5) + 0.25
    lattice = np.array(np.meshgrid(axis, axis, axis, indexing="ij")).reshape(3, -1).T
    # Clear of the wall: no Si sphere reaches closer than R + 0.1 to the centre.
    lattice = lattice[np.linalg.norm(lattice, axis=1) > R + SHELL_RADIUS + 0.1]
    positions = np.vstack([shell, lattice])
    return vk.Atoms(positions, ["O"] * n + ["Si"] * len(lattice), vk.CubicCell(EDGE))


@pytest.mark.parametrize("resolution, tolerance", [(128, 0.02), (256, 0.01)])
def test_a_spherical_void_has_the_area_of_its_sphere(vk, void, tmp_path, resolution, tolerance):
    cavity = vk.cavities(void, resolution=resolution, cutoff_radii={"O": SHELL_RADIUS, "Si": 2.0}, gyration=False,
                         cache_directory=str(tmp_path))
    domains = cavity.domains
    assert domains.number == 1
    assert domains.volumes[0] == pytest.approx(4 / 3 * np.pi * R ** 3, rel=0.01)
    assert domains.surface_areas[0] == pytest.approx(4 * np.pi * R ** 2, rel=tolerance)
    # The stored triangles are the surface: their areas add up to it, and the
    # corners lie on the void's wall (within a step).
    vertices = domains.triangles[0][0]
    edges = np.cross(vertices[:, 1] - vertices[:, 0], vertices[:, 2] - vertices[:, 0])
    assert 0.5 * np.linalg.norm(edges, axis=1).sum() == pytest.approx(domains.surface_areas[0], rel=1e-9)
    step = EDGE / (resolution - 4)
    radii = np.linalg.norm(vertices.reshape(-1, 3), axis=1)
    assert np.all(np.abs(radii - R) < step)
