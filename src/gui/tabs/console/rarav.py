"""rarav: scripting functions over the structure shown in the main window.

Shape functions take a predicate written in the console, e.g.
rarav.show_rings(lambda n: n == 6) or rarav.show_polyhedra(lambda q: q > 0.9).
"""
import math

import numpy as np

import _rarav_host as _host
import _vitrelkit as _vk

_PARAMS = ["number", "roundness", "roughness"]
_NO_DATA = "No structure is loaded."
_NO_DATA_SHORT = "No structure is loaded"
_NO_RINGS = "No rings: calculate them in the Ring tab first."


def _atoms(message):
    atoms = _host.atoms()
    if atoms is None:
        print(message)
    return atoms


def _type_order(atoms):
    """Element kinds in the order they first occur among the atoms."""
    order = []
    for symbol in atoms.elements:
        if symbol not in order:
            order.append(symbol)
    return order


def _atom_types(atoms, order):
    """Type of every atom, the atoms taken as grouped by element in `order`."""
    counts = [atoms.elements.count(symbol) for symbol in order]
    return np.searchsorted(np.cumsum(counts), np.arange(atoms.number), side="right")


def _bond_range(table, a, b):
    """(smallest, largest) bonded distance of the pair a-b, either key order."""
    for key in (f"{a}-{b}", f"{b}-{a}"):
        if key in table:
            return table[key]
    raise KeyError(f"No bond parameters for {a}-{b}")


def _pair_ranges(atoms, order):
    table = _host.bond_table()
    n = len(order)
    return [_bond_range(table, order[a], order[b]) for a in range(n) for b in range(a, n)]


def atom_info(index):
    """Prints the element and position of atom `index`."""
    atoms = _atoms(_NO_DATA)
    if atoms is None:
        return None
    print("Element : {}".format(atoms.elements[index]))
    print("Position : {}".format(np.array(atoms.positions[index])))


def get_atoms():
    """The Atoms record of the current structure."""
    return _atoms(_NO_DATA)


def get_neigh(center, rmax=None):
    """(indices, distances) of the atoms within rmax of atom `center`, nearest first."""
    atoms = _atoms(_NO_DATA_SHORT)
    if atoms is None:
        return None
    if rmax is None:
        rmax = max(largest for _, largest in _host.bond_table().values())
    indices, distances, _ = _vk.neighbours(atoms, center, rmax, element_sorted=True)
    return indices, distances


def neigh(rmin=None, rmax=None):
    """Prints how many atoms of each kind have each number of neighbours of each kind."""
    atoms = _atoms(_NO_DATA_SHORT)
    if atoms is None:
        return None
    order = _type_order(atoms)
    ranges = _pair_ranges(atoms, order)
    if rmax is None or len(rmax) != len(ranges):
        rmax = [largest for _, largest in ranges]
    if rmin is None or len(rmin) != len(ranges):
        rmin = [smallest for smallest, _ in ranges]
    lines = _vk.neighbour_table(atoms, list(rmin), list(rmax), order)
    lines[0] = "Calculation of neighbours in {}".format(_host.file_path())
    print("\n".join(lines))


def triplets(r=None, rmax=None, nth=10, cosang=True):
    """Prints the bond-angle (cosang) or cosine distribution of every triplet."""
    atoms = _atoms(_NO_DATA_SHORT)
    if atoms is None:
        return None
    order = _type_order(atoms)
    n = len(order)
    pairs = [(a, b) for a in range(n) for b in range(a, n)]
    if r is None:
        r = [largest for _, largest in _pair_ranges(atoms, order)]
    R = np.zeros((n, n))
    for (a, b), value in zip(pairs, r):
        R[a, b] = R[b, a] = value
    rbig = R.max()
    nth = min(int(nth), 10000)
    types = _atom_types(atoms, order)
    counts = np.zeros((n, n, n, nth), dtype=np.int64)
    for i in range(atoms.number):
        indices, distances, vectors = _vk.neighbours(atoms, i, rbig)
        if len(indices) < 2:
            continue
        c = types[i]
        j, k = np.triu_indices(len(indices), 1)
        cos = np.einsum("ij,ij->i", vectors[j], vectors[k]) / (distances[j] * distances[k])
        cos = np.clip(cos, -1.0, 1.0)
        bins = np.minimum(np.floor((cos + 1.0) * nth / 2.0).astype(int), nth - 1)
        tj, tk = types[indices[j]], types[indices[k]]
        keep = (distances[j] <= R[tj, c]) & (distances[k] <= R[tk, c])
        np.add.at(counts, (np.maximum(tj, tk)[keep], c, np.minimum(tj, tk)[keep], bins[keep]), 1)

    print("Output from TRIPLETS - bond angle correlations")
    print("File")
    print(_host.file_path())
    print("Maximum r values : ")
    print("".join("%17.8F" % R[a, b] for a, b in pairs))
    print()
    print()
    print("Writing angle distribution" if cosang else "Writing cosine distribution")
    print()
    width = 2.0 / nth
    for t1 in range(n):
        for t2 in range(n):
            for t3 in range(t1 + 1):
                print("{0}-{1}-{2}".format(order[t1], order[t2], order[t3]))
                print()
                print("PLOTS")
                print("%17d%17d" % (nth, 1))
                print()
                row = counts[t1, t2, t3]
                total = max(int(row.sum()), 1)
                for b in range(nth):
                    centre = -1.0 + (b + 0.5) * width
                    p = row[b] / total / width
                    if cosang:
                        print("%17.8F%17.8F" % (math.degrees(math.acos(centre)), p * math.sqrt(1.0 - centre ** 2)))
                    else:
                        print("%17.8F%17.8F" % (centre, p))
                print()


def share(center, target):
    """Prints how many polyhedra around `center` atoms share one, two or three `target` atoms."""
    atoms = _atoms(_NO_DATA_SHORT)
    if atoms is None:
        return None
    table = _host.bond_table()
    key = "{}-{}".format(center, target)
    if key not in table:
        raise KeyError("No bond parameters for {} in the bond table".format(key))
    rmax = table[key][1]
    # For every target atom the centres it belongs to; two centres share as
    # many targets as lists hold them both.
    owners = {}
    for i, symbol in enumerate(atoms.elements):
        if symbol != center:
            continue
        indices, _, _ = _vk.neighbours(atoms, i, rmax)
        for j in indices:
            if atoms.elements[j] == target:
                owners.setdefault(int(j), []).append(i)
    shared = {}
    for centres in owners.values():
        for x in range(len(centres)):
            for y in range(x + 1, len(centres)):
                pair = (min(centres[x], centres[y]), max(centres[x], centres[y]))
                shared[pair] = shared.get(pair, 0) + 1
    corner = sum(1 for c in shared.values() if c == 1)
    edge = sum(1 for c in shared.values() if c == 2)
    face = sum(1 for c in shared.values() if c == 3)
    total = corner + edge + face
    percent = (lambda count: 100.0 * count / total) if total else (lambda count: 0.0)
    print("Output from share correlations")
    print("TITLE")
    print()
    print("{0} - {1} Polyhedra :".format(center, target))
    print("Maximum r values : {}".format(rmax))
    print()
    print("Corner : {:>5d}  ( {:>4.1f}% )".format(corner, percent(corner)))
    print("Edge   : {:>5d}  ( {:>4.1f}% )".format(edge, percent(edge)))
    print("Face   : {:>5d}  ( {:>4.1f}% )".format(face, percent(face)))


def molar_mass(compound, decimal_places=None):
    """Molar mass (g/mol) of a formula such as 'SiO2'."""
    return _vk.molar_mass(compound, decimal_places)


def density(compound, num_density):
    """Mass density (g/cm^3) from a number density (atoms/A^3)."""
    return _vk.density(compound, num_density)


def num_density(compound, density):
    """Number density (atoms/A^3) from a mass density (g/cm^3)."""
    return _vk.num_density(compound, density)


def _rings():
    if _host.atoms() is None:
        print(_NO_DATA)
        return None
    rings = _host.rings()
    if rings is None:
        print(_NO_RINGS)
    return rings


def _values(rings, param):
    if param not in _PARAMS:
        print("Unknown parameter: choose one of {}".format(_PARAMS))
        return None
    return [getattr(ring, param) for ring in rings]


def get_rings():
    """The current ring list: each ring as its atom indices."""
    rings = _rings()
    if rings is None:
        return None
    return [ring.indexes.tolist() for ring in rings]


def calc_rings():
    """(roundness, roughness) of the current rings, in ring order."""
    rings = _rings()
    if rings is None:
        return None
    return [ring.roundness for ring in rings], [ring.roughness for ring in rings]


def index_rings(func, param="number"):
    """Positions in the ring list of the rings whose `param` makes func true."""
    rings = _rings()
    if rings is None:
        return None
    values = _values(rings, param)
    if values is None:
        return None
    return [position for position, value in enumerate(values) if func(value)]


def show_rings(func, param="number", target=None):
    """Shows exactly the rings (among all, or those at the positions in `target`) whose `param` makes func true."""
    rings = _rings()
    if rings is None:
        return None
    values = _values(rings, param)
    if values is None:
        return None
    positions = range(len(rings)) if target is None else target
    _host.show_rings([rings[p].indexes.tolist() for p in positions if func(values[p])])


def show_polyhedra(func):
    """Shows only the drawn polyhedra whose tetrahedral order q makes func true."""
    _host.show_polyhedra(func)


def show_atoms(indices=None, visible=True):
    """Shows (or hides) the given atoms; without indices all of them."""
    _host.view_atoms(None if indices is None else [int(i) for i in indices], visible)
