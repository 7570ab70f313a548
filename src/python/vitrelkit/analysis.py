"""Analysis classes: one computation each, its results as numpy fields, a
matplotlib figure, and the group it keeps in the results file.

The results file of an analysis is named after the structure file the atoms
were read from (its stem with ".hdf5") and lies in the current directory.
"""
import pathlib

import numpy as np

import _vitrelkit as _vk

_PDF_DEFAULTS = _vk.pdf_defaults()


def _pyplot():
    import matplotlib.pyplot as plt

    return plt


class Analysis:
    """Base of the analyses; its run, plot, save_to_hdf5 and load_hdf5 do nothing."""

    def __init__(self, atoms=None):
        self.atoms = atoms

    def run(self):
        pass

    def plot(self, figsize=None):
        pass

    def save_to_hdf5(self):
        pass

    def load_hdf5(self, path):
        pass

    def results_path(self):
        """stem of the atoms' structure file + '.hdf5', in the current directory; when
        that directory takes no new files, in the configuration's result_dir instead."""
        if self.atoms is None or self.atoms.file_name is None:
            raise ValueError("Saving needs atoms read from a structure file (they name the results file)")
        beside = pathlib.Path.cwd() / (pathlib.PurePath(self.atoms.file_name).stem + ".hdf5")
        return pathlib.Path(_vk.results_location(beside))

    def save_atoms_to_hdf5(self, mode="w"):
        """Writes name, version, atoms, original_data and atoms/bond_lengths; mode 'w'
        creates the file anew, 'a' keeps the other groups of a file of the same structure."""
        path = self.results_path()
        if mode == "w":
            _vk.ResultsFile(path, "w", self.atoms).close()
        elif mode == "a":
            _vk.save_structure(path, self.atoms)
        else:
            raise ValueError("mode must be 'w' or 'a'")

    @staticmethod
    def _show(fig, tight=False):
        if tight:
            fig.tight_layout()
        plt = _pyplot()
        if plt.get_backend().lower() != "agg":
            plt.show()
        return fig


class PDFAnalysis(Analysis):
    """Partial and total g(r), S(Q) by neutrons and X-rays, G(r), T(r), N(r)."""

    _fields = ("r", "q", "partial_gr", "gr_neutron", "partial_sq", "sq_neutron", "sq_xray",
               "Gr_neutron", "Tr_neutron", "Nr_neutron", "partial_sq_ashcroft_langreth", "sq_bhatia_thornton",
               "weights_neutron", "weights_xray")

    def __init__(self, atoms=None, dr=_PDF_DEFAULTS["dr"], dq=_PDF_DEFAULTS["dq"], qmin=_PDF_DEFAULTS["qmin"],
                 qmax=_PDF_DEFAULTS["qmax"], rmax=None):
        super().__init__(atoms)
        self.dr, self.dq, self.qmin, self.qmax = dr, dq, qmin, qmax
        # pairs only up to rmax (None: the half box); S(Q) then comes from a truncated g(r)
        self.rmax = rmax
        self._result = None
        for name in self._fields:
            setattr(self, name, None)

    def _take(self, result):
        self._result = result
        for name in self._fields:
            setattr(self, name, getattr(result, name))

    def run(self):
        self._take(_vk.pdf(self.atoms, dr=self.dr, dq=self.dq, qmin=self.qmin, qmax=self.qmax, rmax=self.rmax))

    def function(self, key, qmax_transform=None, window=None):
        """(x, y) of a total function by key (vk.model_function lists them), after run() or load_hdf5()."""
        if self._result is None:
            raise ValueError("PDFAnalysis.function needs run() or load_hdf5() first")
        return _vk.model_function(self.atoms, self._result, key, qmax_transform=qmax_transform, window=window)

    def save_to_hdf5(self):
        print("saving pdf.....")
        _vk.save_pdf(self.results_path(), self.atoms, self._result)

    def load_hdf5(self, path):
        result = _vk.load_pdf(path)
        if result is not None:
            self.dr, self.dq, self.qmin, self.qmax = result.dr, result.dq, result.qmin, result.qmax
            self.rmax = result.rmax
            self._take(result)

    def _pair_names(self):
        columns = self.partial_gr.shape[1]
        if self.atoms is not None and len(self.atoms.pairs) == columns:
            return list(self.atoms.pairs)
        return [f"pair {k + 1}" for k in range(columns)]

    def plot(self, figsize=(18, 8)):
        plt = _pyplot()
        fig = plt.figure(figsize=figsize)
        fig.subplots_adjust(wspace=0.3, hspace=0.3)
        r_label, q_label = "r (Angstrom)", "Q (Angstrom^(-1))"
        names = self._pair_names()
        panels = [
            (self.r, self.partial_gr, r_label, "Partial PDF g(r)", names),
            (self.r, self.gr_neutron, r_label, "Atomic PDF (Neutron) g(r)", None),
            (self.q, self.partial_sq, q_label, "Partial structure factor S(Q)", names),
            (self.q, self.sq_neutron, q_label, "Structure factor by Neutron SN(Q)", None),
            (self.q, self.sq_xray, q_label, "Structure factor by X-ray SX(Q)", None),
            (self.r, self.Gr_neutron, r_label, "Reduced atomic PDF G(r)", None),
            (self.r, self.Tr_neutron, r_label, "Total correlation function T(r)", None),
            (self.r, self.Nr_neutron, r_label, "Radial distribution function N(r)", None),
        ]
        for k, (x, y, xlabel, ylabel, legend) in enumerate(panels):
            ax = fig.add_subplot(2, 4, k + 1)
            if legend is None:
                ax.plot(x, y)
            else:
                for column, name in enumerate(legend):
                    ax.plot(x, y[:, column], label=name)
                ax.legend()
            ax.set_xlabel(xlabel)
            ax.set_ylabel(ylabel)
        return self._show(fig)


def _grid_figure(count, figsize):
    plt = _pyplot()
    rows = count // 3 + 1
    fig = plt.figure(figsize=figsize if figsize is not None else (12, 2.5 * rows))
    return fig, rows


class CoordinationNumberAnalysis(Analysis):
    """Atoms of each element with each number of bonds."""

    def __init__(self, atoms=None):
        super().__init__(atoms)
        self.elems = self.coord_num = self.list_counts = None
        self._result = None

    def _take(self, result):
        self._result = result
        self.elems = list(result.elems)
        self.coord_num = result.coord_num
        self.list_counts = result.list_counts

    def run(self):
        self._take(_vk.coordination_numbers(self.atoms))

    def save_to_hdf5(self):
        _vk.save_coordination_number(self.results_path(), self.atoms, self._result)

    def load_hdf5(self, path):
        result = _vk.load_coordination_number(path)
        if result is not None:
            self._take(result)

    def plot(self, figsize=None):
        fig, rows = _grid_figure(len(self.elems), figsize)
        for e, element in enumerate(self.elems):
            ax = fig.add_subplot(rows, 3, e + 1)
            ax.bar(self.coord_num, self.list_counts[e])
            ax.set_xticks(self.coord_num)
            ax.set_xlabel(f"Coordination number of {element} atom")
            ax.set_ylabel("Counts")
        return self._show(fig, tight=True)


class BondAngleAnalysis(Analysis):
    """Bond-angle distributions per element triplet (rows divided by the solid angle of each bin, isotropic = 1)."""

    def __init__(self, atoms=None, bins=100):
        super().__init__(atoms)
        self.nth = bins
        self.trios = self.cth = self.ncth = None
        self._result = None

    def _take(self, result):
        self._result = result
        self.nth = result.nth
        self.trios = list(result.trios)
        self.cth = result.cth
        self.ncth = result.ncth

    def run(self):
        self._take(_vk.bond_angles(self.atoms, bins=self.nth, norm_sin=True))
        print("Calculating bond angle histogram has completed.\n")
        if not self.trios:
            print("There is no triplet! Check the bond setting.")
        else:
            print("Extracted atom triplets: " + _vk.triplet_names_text(self.trios))

    def save_to_hdf5(self):
        _vk.save_bond_angle(self.results_path(), self.atoms, self._result)

    def load_hdf5(self, path):
        result = _vk.load_bond_angle(path)
        if result is not None:
            self._take(result)

    def plot(self, figsize=None):
        fig, rows = _grid_figure(len(self.trios), figsize)
        fig.subplots_adjust(wspace=0.3, hspace=0.3)
        width = 0.8 * (180.0 / self.nth)
        for k, name in enumerate(self.trios):
            ax = fig.add_subplot(rows, 3, k + 1)
            ax.bar(self.cth, self.ncth[k], width=width, label=name)
            ax.set_xlim(0, 180)
            ax.legend()
            ax.set_xlabel("Angle (Degree)")
            ax.set_ylabel("Probability")
        return self._show(fig)


class TetrahedralOrderAnalysis(Analysis):
    """Tetrahedral order q of four-cornered polyhedra, e.g. list_cc_dist=[['Si', 'O', 2.0]]."""

    def __init__(self, atoms=None, bins=100, list_cc_dist=None):
        super().__init__(atoms)
        self.bins = bins
        self.list_cc_dist = list_cc_dist
        self.list_q = self.list_idx_center = None
        self._result = None
        if list_cc_dist is None:
            print("Example of parameters of Si-O4 tetrahedron: [['Si','O', 2.0]]")

    def _take(self, result):
        self._result = result
        self.list_cc_dist = [list(cc) for cc in result.list_cc_dist]
        self.list_q = result.list_q
        self.list_idx_center = result.list_idx_center

    def run(self):
        if self.list_cc_dist is None:
            print("ERROR: Set parameter list_cc_dist!")
            return
        pairs = [(str(c), str(k), float(d)) for c, k, d in self.list_cc_dist]
        result = _vk.tetrahedral_order(self.atoms, pairs)
        self._take(result)
        for (center, corner, _), q in zip(pairs, self.list_q):
            print(_vk.tetrahedra_count_message(center, corner, len(q)))

    def save_to_hdf5(self):
        _vk.save_tetrahedra(self.results_path(), self.atoms, self._result)

    def load_hdf5(self, path):
        result = _vk.load_tetrahedra(path)
        if result is None:
            print("ERROR: " + '"tetrahedral order data does NOT contain!"')
            return
        self._take(result)

    def plot(self, figsize=None):
        fig, rows = _grid_figure(len(self.list_q), figsize)
        for k, (cc, q) in enumerate(zip(self.list_cc_dist, self.list_q)):
            ax = fig.add_subplot(rows, 3, k + 1)
            ax.hist(q, bins=self.bins, range=(0, 1), label=f"{cc[0]}-{cc[1]}4")
            ax.legend()
            ax.set_xlabel("Tetrahedral order (q-value)")
            ax.set_ylabel("Counts")
        return self._show(fig, tight=True)


_RING_KINDS = (("guttman", "Guttman"), ("king", "King"), ("primitive", "Primitive"))


def calculate_ring_stats(rings):
    """(sizes 0 ... s_max, rings of each size, roundness values, roughness values)."""
    sizes = np.array([ring.number for ring in rings], dtype=int)
    s_max = int(sizes.max()) if sizes.size else 0
    counts = np.bincount(sizes, minlength=s_max + 1)
    roundness = [ring.roundness for ring in rings]
    roughness = [ring.roughness for ring in rings]
    return np.arange(s_max + 1), counts, roundness, roughness


class RingAnalysis(Analysis):
    """Guttman, King and primitive rings; each driver (a RINGs) is None until computed."""

    def __init__(self, atoms=None, guttman=True, king=False, primitive=False, cutoff_primitive=24,
                 num_parallel=-1, close=True, force=False):
        super().__init__(atoms)
        # Search even a bond graph with more than 16 bonds on an atom.
        self.force = force
        self.flag_guttman, self.flag_king, self.flag_primitive = guttman, king, primitive
        self.cutoff_primitive = cutoff_primitive
        self.num_parallel = num_parallel
        self.flag_close = close
        self.guttman_ring = self.king_ring = self.primitive_ring = None

    def run(self):
        for kind, title in _RING_KINDS:
            if not getattr(self, "flag_" + kind):
                continue
            print(f"Calculating {title} rings....")
            driver = _vk.RINGs(self.atoms)
            driver.calculate(kind, cutoff_size=self.cutoff_primitive, num_parallel=self.num_parallel,
                             force=self.force)
            if self.flag_close:
                driver.keep_closed()
            setattr(self, kind + "_ring", driver)
            print("Done.\n\n")

    def save_to_hdf5(self):
        groups = [("rings_" + kind, getattr(self, kind + "_ring").indices())
                  for kind, _ in _RING_KINDS if getattr(self, kind + "_ring") is not None]
        if groups:
            _vk.save_rings(self.results_path(), self.atoms, groups)

    def load_hdf5(self, path):
        stored = _vk.ResultsFile(path, "r")
        atoms = self.atoms if self.atoms is not None else stored.atoms
        if self.atoms is None:
            self.atoms = atoms
        for kind, _ in _RING_KINDS:
            rings = getattr(stored, "rings_" + kind)
            if rings is not None:
                setattr(self, kind + "_ring", _vk.RINGs.from_indices(atoms, kind, rings))

    def plot(self, figsize=None):
        computed = [(title, getattr(self, kind + "_ring")) for kind, title in _RING_KINDS
                    if getattr(self, kind + "_ring") is not None]
        plt = _pyplot()
        rows = len(computed)
        fig = plt.figure(figsize=figsize if figsize is not None else (12, 2.5 * max(rows, 1)))
        edges = np.linspace(0, 1, 20)
        for row, (title, driver) in enumerate(computed):
            sizes, counts, roundness, roughness = calculate_ring_stats(driver.rings)
            ax = fig.add_subplot(rows, 3, 3 * row + 1)
            ax.bar(sizes, counts, label=title)
            ax.set_xticks(sizes)
            ax.set_xlabel("The number of atoms")
            ax.set_ylabel("Counts")
            ax.legend()
            for column, (values, label) in enumerate(((roundness, "Roundness"), (roughness, "Roughness"))):
                ax = fig.add_subplot(rows, 3, 3 * row + 2 + column)
                ax.hist(values, bins=edges)
                ax.set_xlabel(label)
                ax.set_ylabel("Counts")
        return self._show(fig, tight=True)


class CavityAnalysis(Analysis):
    """Domains and surface- and centre-based cavities with gyration shape parameters."""

    def __init__(self, atoms=None, resolution=128, cutoff_radii=2.8, force=False, spheres="exact"):
        super().__init__(atoms)
        self.resolution = resolution
        # "exact": true atom centres and radii; "grid": centres on grid points, radii in whole steps.
        self.spheres = spheres
        # Go ahead at a grid step below 1/200 of the smallest radius.
        self.force = force
        if isinstance(cutoff_radii, dict):
            self.cutoff_radii = cutoff_radii
        elif isinstance(cutoff_radii, (int, float)) and not isinstance(cutoff_radii, bool):
            # Without atoms yet the one radius stays one number (run() raises TypeError then).
            self.cutoff_radii = (float(cutoff_radii) if atoms is None
                                 else {symbol: float(cutoff_radii) for symbol in atoms.elements_kind})
        else:
            print("ERROR: cutoff_radii should be float or dict!")
            self.cutoff_radii = None
        self.cavity = None

    def run(self):
        self.cavity = _vk.cavities(self.atoms, resolution=self.resolution, cutoff_radii=self.cutoff_radii,
                                   gyration=True, cache_directory="cache", force=self.force,
                                   spheres=self.spheres)

    def save_to_hdf5(self):
        _vk.save_cavities(self.results_path(), self.cavity)

    def load_hdf5(self, path):
        cavity = _vk.ResultsFile(path, "r").cavity
        if cavity is not None:
            self.cavity = cavity

    _columns = ("volumes", "surface_areas", "squared_gyration_radii", "asphericities", "acylindricities",
                "anisotropies")

    def plot(self, figsize=(20, 12)):
        plt = _pyplot()
        fig = plt.figure(figsize=figsize)
        rows = (("Cavity domain", self.cavity.domains), ("Center cavity", self.cavity.center_cavities),
                ("Surface cavity", self.cavity.surface_cavities))
        for row, (title, record) in enumerate(rows):
            for column, name in enumerate(self._columns):
                ax = fig.add_subplot(3, 6, 6 * row + column + 1)
                values = getattr(record, name) if record is not None else None
                if values is not None:
                    ax.hist(values)
                ax.set_xlabel(name)
                ax.set_ylabel("Counts")
                if column == 0:
                    ax.set_title(title)
        return self._show(fig)
