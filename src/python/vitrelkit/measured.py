"""Measured diffraction data compared with a model as diffractionists report it."""
import os

import _vitrelkit as _vk


def compare(model, measured, quantity, *, radiation="neutron", fit_offset=False, qmax_transform=None, window=None,
            group=None):
    """Agreement of a model with measured data.

    model: a PDFAnalysis after run() or load_hdf5(), or a pair (atoms, pdf result).
    measured: a file (Gudrun/NIMROD, RMCProfile or text, as vitrel-cli pdf --compare reads it)
    or arrays (x, y) or (x, y, errors); an error of 0 leaves its point out of chi2 only.
    group: the detector group, from 1, of a file holding several (Gudrun's .dcs01: x, then
    value and error per group; measured_groups(path) says how many); such a file needs it.
    quantity: what the data hold, one of measured_quantities(): "iq" <b>^2 [S(Q) - 1] (barn/sr/atom),
    "fq" Q [S(Q) - 1], "sq", "sq-1", "gr", "Gr" 4 pi rho r [g(r) - 1], "Dr", "Tr" (Keen's).
    The model is converted to it with its own weights and density; the data stay as given.
    radiation: "neutron" or "xray". qmax_transform, window ("none", "lorch"): real-space model
    functions from the windowed transform of the model's S(Q).

    Returns a dict: R and chi2 (chi2/N over the points with an error above 0) on the oscillating
    part (S - 1, g - 1, T less 4 pi rho r <b>^2, else the function itself), points,
    weighted_points, range (first and last measured x inside the model's range), scale (model *
    scale fitted by least squares; with fit_offset also offset), R_scaled, chi2_scaled,
    peaks_model and peaks_measured ({"first": FSDP or first peak, "main": highest peak}),
    model_x and model_y (the model in the quantity), label, unit and report (the printed lines).
    """
    if radiation not in ("neutron", "xray"):
        raise ValueError(f"radiation must be 'neutron' or 'xray', not {radiation!r}")
    if isinstance(model, tuple):
        atoms, pdf = model
    else:
        atoms, pdf = model.atoms, getattr(model, "_result", None)
        if pdf is None:
            raise ValueError("compare needs a PDFAnalysis after run() or load_hdf5(), or (atoms, pdf result)")
    if isinstance(measured, (str, os.PathLike)):
        x, y, errors = _vk.read_measured(measured, group)
        name = os.path.basename(os.fspath(measured))
        if _vk.measured_groups(measured) > 1:
            name += f" group {group}"
    else:
        if len(measured) not in (2, 3):
            raise ValueError("measured arrays are (x, y) or (x, y, errors)")
        x, y = measured[0], measured[1]
        errors = measured[2] if len(measured) == 3 else None
        if group is not None:
            raise ValueError("group is for a file of several detector groups, not for arrays")
        name = "measured"
    return _vk._compare(atoms, pdf, x, y, errors, name, quantity, radiation == "neutron", fit_offset,
                        qmax_transform, window)
