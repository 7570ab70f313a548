"""Atoms to and from ASE (the Atomic Simulation Environment), so that every
structure ASE reads reaches VITREL without a file. ASE is needed at run time
only by ``Atoms.to_ase``; ``from_ase`` takes any object with ASE's methods."""
from _vitrelkit import Atoms


def _cell_string(rows):
    """The cell string that rebuilds lattice vectors (rows) exactly: the plain
    cell of its edges when they are axis-aligned, else all nine components."""
    (ax, ay, az), (bx, by, bz), (cx, cy, cz) = [[float(v) for v in row] for row in rows]
    if ay == az == bx == bz == cx == cy == 0 and ax > 0 and by > 0 and cz > 0:
        if ax == by == cz:
            return f"CUB {ax!r}"
        if ax == by:
            return f"TET {ax!r} {cz!r}"
        return f"ORT {ax!r} {by!r} {cz!r}"
    return "TRI " + " ".join(repr(v) for v in (ax, ay, az, bx, by, bz, cx, cy, cz))


def from_ase(atoms, cutoff_radius=None):
    """A VITREL ``Atoms`` from an ``ase.Atoms``: its positions, chemical
    symbols and cell. A structure periodic in all three directions keeps its
    cell exactly; one periodic in none gets no cell; partly periodic ones are
    refused (ValueError), as VITREL's cells are periodic in all directions."""
    pbc = [bool(p) for p in atoms.get_pbc()]
    if all(pbc):
        cell = _cell_string(atoms.get_cell()[:])
    elif not any(pbc):
        cell = "NON"
    else:
        raise ValueError(f"pbc={pbc}: VITREL cells are periodic in all three directions or in none")
    kwargs = {} if cutoff_radius is None else {"radii": cutoff_radius}
    return Atoms(atoms.get_positions(), list(atoms.get_chemical_symbols()), cell, **kwargs)


def to_ase(self):
    """This structure as an ``ase.Atoms``: positions, symbols, and the cell's
    lattice vectors with pbc=True (no cell and pbc=False without them)."""
    try:
        import ase
    except ImportError as error:
        raise ImportError("Atoms.to_ase needs ASE, the Atomic Simulation Environment "
                          "(Debian: apt install python3-ase; else pip install ase)") from error
    cell = self.cell
    vectors = cell.lattice_vectors if cell is not None else None
    if vectors is None:
        return ase.Atoms(symbols=list(self.elements), positions=self.positions, pbc=False)
    return ase.Atoms(symbols=list(self.elements), positions=self.positions, cell=vectors, pbc=True)


Atoms.to_ase = to_ase
