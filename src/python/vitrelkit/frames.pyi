from typing import Any, Iterator, NamedTuple, Optional, Sequence, Union

from _vitrelkit import Atoms, BondAngleResult, CoordinationNumberResult, PdfResult, _Path

_Frames = Union[str, int, Sequence[int]]

class FrameAverage(NamedTuple):
    result: Any
    frames: list[int]
    per_frame: list[Any]

def read_frames(path: _Path, frames: _Frames = "all", **read_options: Any) -> Iterator[Atoms]: ...
def pdf(atoms: Union[Atoms, _Path], *, frames: Optional[_Frames] = None, **options: Any) -> Union[PdfResult, FrameAverage]: ...
def coordination_numbers(atoms: Union[Atoms, _Path], *, frames: Optional[_Frames] = None,
                         **options: Any) -> Union[CoordinationNumberResult, FrameAverage]: ...
def bond_angles(atoms: Union[Atoms, _Path], *, frames: Optional[_Frames] = None,
                **options: Any) -> Union[BondAngleResult, FrameAverage]: ...
