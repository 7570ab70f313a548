import os
from typing import Any, Optional, Sequence, Union

import numpy.typing as npt

from _vitrelkit import Atoms, PdfResult
from .analysis import PDFAnalysis

def compare(model: Union[PDFAnalysis, tuple[Atoms, PdfResult]],
            measured: Union[str, os.PathLike[str], Sequence[npt.ArrayLike]], quantity: str, *,
            radiation: str = "neutron", fit_offset: bool = False, qmax_transform: Optional[float] = None,
            window: Optional[str] = None, group: Optional[int] = None) -> dict[str, Any]: ...
