"""vitrelkit: structure analysis of glasses and amorphous solids.

Read a structure, run analyses, plot them and keep them in the results file
that the VITREL application reads too::

    import vitrelkit as vk
    atoms = vk.read("a-SiO2.xyz")
    pdf = vk.PDFAnalysis(atoms, dr=0.05)
    pdf.run()
    pdf.plot()
    pdf.save_to_hdf5()
"""
import os as _os

# Scattering tables installed beside the package (the application keeps its
# own copy); set before the compiled part loads them on first use.
_data = _os.path.join(_os.path.dirname(__file__), "data")
if "VITREL_DATA_DIR" not in _os.environ and _os.path.isfile(_os.path.join(_data, "xparm_ff.txt")):
    _os.environ["VITREL_DATA_DIR"] = _data

from _vitrelkit import (  # noqa: E402
    Atoms,
    ashcroft_langreth,
    BondAngleFramesResult,
    BondAngleResult,
    Cavities,
    CavitiesBase,
    Cavity,
    Cell,
    CoordinationNumberFramesResult,
    CoordinationNumberResult,
    CubicCell,
    Domains,
    FileError,
    HexagonalCell,
    MonoclinicCell,
    NetworkResult,
    NoCell,
    OrthorhombicCell,
    PdfFramesResult,
    PdfResult,
    PoresResult,
    ResultsFile,
    RhombohedralCell,
    Ring,
    RINGs,
    TetragonalCell,
    TetrahedraResult,
    TriclinicCell,
    VoronoiResult,
    bhatia_thornton,
    average_bond_angles,
    average_coordination_numbers,
    average_pdf,
    cavities,
    density,
    former_ring_sizes,
    formula_atoms,
    load_bond_angle,
    load_coordination_number,
    load_pdf,
    load_tetrahedra,
    measured_groups,
    measured_quantities,
    model_function,
    molar_mass,
    neighbour_table,
    neighbours,
    network,
    num_density,
    pdf_defaults,
    get_num_threads,
    set_num_threads,
    polyhedra,
    pores,
    read,
    read_measured,
    results_location,
    results_path_for,
    save_bond_angle,
    save_cavities,
    save_coordination_number,
    save_pdf,
    save_pores,
    save_rings,
    save_structure,
    save_tetrahedra,
    select_frames,
    tetrahedra_count_message,
    tetrahedral_order,
    transform_gr,
    transform_sq,
    triplet_names_text,
    voronoi,
    __version__,
)

from .ase_bridge import from_ase  # noqa: E402
from .measured import compare  # noqa: E402

# pdf, coordination_numbers and bond_angles with a frames= keyword over the compiled ones.
from .frames import (  # noqa: E402
    FrameAverage,
    bond_angles,
    coordination_numbers,
    pdf,
    read_frames,
)

from .analysis import (  # noqa: E402
    Analysis,
    BondAngleAnalysis,
    CavityAnalysis,
    CoordinationNumberAnalysis,
    PDFAnalysis,
    RingAnalysis,
    TetrahedralOrderAnalysis,
    calculate_ring_stats,
)

__all__ = [name for name in dir() if not name.startswith("_")]
