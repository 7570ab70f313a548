import pathlib
from typing import Optional, Sequence, Union

import numpy as np
import numpy.typing as npt
from matplotlib.figure import Figure

from _vitrelkit import Atoms, Cavity, Ring, RINGs

_FloatArray = npt.NDArray[np.float64]

class Analysis:
    atoms: Optional[Atoms]
    def __init__(self, atoms: Optional[Atoms] = None) -> None: ...
    def run(self) -> None: ...
    def plot(self, figsize: Optional[tuple[float, float]] = None) -> Optional[Figure]: ...
    def save_to_hdf5(self) -> None: ...
    def load_hdf5(self, path: Union[str, pathlib.Path]) -> None: ...
    def results_path(self) -> pathlib.Path: ...
    def save_atoms_to_hdf5(self, mode: str = "w") -> None: ...

class PDFAnalysis(Analysis):
    dr: float
    dq: float
    qmin: float
    qmax: float
    rmax: Optional[float]
    r: Optional[_FloatArray]
    q: Optional[_FloatArray]
    partial_gr: Optional[_FloatArray]
    gr_neutron: Optional[_FloatArray]
    partial_sq: Optional[_FloatArray]
    sq_neutron: Optional[_FloatArray]
    sq_xray: Optional[_FloatArray]
    Gr_neutron: Optional[_FloatArray]
    Tr_neutron: Optional[_FloatArray]
    Nr_neutron: Optional[_FloatArray]
    partial_sq_ashcroft_langreth: Optional[_FloatArray]
    sq_bhatia_thornton: Optional[_FloatArray]
    weights_neutron: Optional[_FloatArray]
    weights_xray: Optional[_FloatArray]
    # The defaults are pdf_defaults().
    def __init__(self, atoms: Optional[Atoms] = None, dr: float = ..., dq: float = ..., qmin: float = ...,
                 qmax: float = ..., rmax: Optional[float] = None) -> None: ...
    def function(self, key: str, qmax_transform: Optional[float] = None,
                 window: Optional[str] = None) -> tuple[_FloatArray, _FloatArray]: ...
    def plot(self, figsize: Optional[tuple[float, float]] = (18, 8)) -> Optional[Figure]: ...

class CoordinationNumberAnalysis(Analysis):
    elems: Optional[list[str]]
    coord_num: Optional[npt.NDArray[np.int64]]
    list_counts: Optional[_FloatArray]

class BondAngleAnalysis(Analysis):
    nth: int
    trios: Optional[list[str]]
    cth: Optional[_FloatArray]
    ncth: Optional[_FloatArray]
    def __init__(self, atoms: Optional[Atoms] = None, bins: int = 100) -> None: ...

class TetrahedralOrderAnalysis(Analysis):
    bins: int
    list_cc_dist: Optional[list[list[Union[str, float]]]]
    list_q: Optional[list[_FloatArray]]
    list_idx_center: Optional[list[npt.NDArray[np.int64]]]
    def __init__(self, atoms: Optional[Atoms] = None, bins: int = 100,
                 list_cc_dist: Optional[Sequence[Sequence[Union[str, float]]]] = None) -> None: ...

def calculate_ring_stats(rings: Sequence[Ring]) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], list[float], list[float]]: ...

class RingAnalysis(Analysis):
    flag_guttman: bool
    flag_king: bool
    flag_primitive: bool
    flag_close: bool
    cutoff_primitive: int
    num_parallel: int
    force: bool
    guttman_ring: Optional[RINGs]
    king_ring: Optional[RINGs]
    primitive_ring: Optional[RINGs]
    def __init__(self, atoms: Optional[Atoms] = None, guttman: bool = True, king: bool = False,
                 primitive: bool = False, cutoff_primitive: int = 24, num_parallel: int = -1,
                 close: bool = True, force: bool = False) -> None: ...

class CavityAnalysis(Analysis):
    resolution: int
    cutoff_radii: Union[None, float, dict[str, float]]
    force: bool
    spheres: str
    cavity: Optional[Cavity]
    def __init__(self, atoms: Optional[Atoms] = None, resolution: int = 128,
                 cutoff_radii: Union[float, dict[str, float]] = 2.8, force: bool = False,
                 spheres: str = "exact") -> None: ...
    def plot(self, figsize: Optional[tuple[float, float]] = (20, 12)) -> Optional[Figure]: ...
