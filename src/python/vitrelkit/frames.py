"""Trajectories: frames read one at a time, and the analyses averaged over them.

::

    for atoms in vk.read_frames("run.lammpstrj", types={1: "Si", 2: "O"}):
        ...                                  # one frame in memory at a time
    mean = vk.pdf("run.lammpstrj", frames="all", types={1: "Si", 2: "O"})
    mean.result, mean.frames, mean.per_frame  # the average, its frames, each frame's result
"""
from collections import namedtuple

from _vitrelkit import (
    average_bond_angles as _average_bond_angles,
    average_coordination_numbers as _average_coordination_numbers,
    average_pdf as _average_pdf,
    bond_angles as _bond_angles,
    coordination_numbers as _coordination_numbers,
    pdf as _pdf,
    _FrameReader,
    select_frames as _select_frames,
)

FrameAverage = namedtuple("FrameAverage", ["result", "frames", "per_frame"])
FrameAverage.__doc__ = "The equal-weight mean over frames, the frames (from 0) and each frame's own result."

_READ_OPTIONS = ("elements", "types", "cutoff_radius")


def _selection(path, frames):
    if isinstance(frames, str):
        return _select_frames(path, frames)
    if isinstance(frames, int):
        frames = [frames]
    return _select_frames(path, ",".join(str(int(f)) for f in frames))


def read_frames(path, frames="all", **read_options):
    """An iterator over the frames of a structure file (``frames``: "all", "0,10-20", an int or a list of ints),
    reading each only when it is reached. ``read_options`` are those of :func:`read` (elements, types,
    cutoff_radius). The selection is checked here, before the first frame is read."""
    selection = _selection(path, frames)
    reader = _FrameReader(path, **read_options)  # one reader: the file's frame index is built once

    def frames_of_file():
        for frame in selection:
            yield reader.read(frame)

    return frames_of_file()


def _over_frames(compute, average, atoms, frames, options):
    if frames is None:
        return compute(atoms, **options)
    if not isinstance(atoms, (str, bytes)) and not hasattr(atoms, "__fspath__"):
        raise TypeError("with frames=, give the path of the structure file instead of its atoms")
    read_options = {k: options.pop(k) for k in _READ_OPTIONS if k in options}
    selection = _selection(atoms, frames)
    per_frame = [compute(frame, **options) for frame in read_frames(atoms, selection, **read_options)]
    return FrameAverage(average(per_frame), list(selection), per_frame)


def pdf(atoms, *, frames=None, **options):
    """g(r) and S(Q) of one structure; with ``frames`` (and the file's path for ``atoms``) a :class:`FrameAverage`
    of the frames' functions, averaged point by point with equal weight."""
    return _over_frames(_pdf, _average_pdf, atoms, frames, options)


def coordination_numbers(atoms, *, frames=None, **options):
    """Atoms of each element with each number of bonds; with ``frames`` the mean per frame."""
    return _over_frames(_coordination_numbers, _average_coordination_numbers, atoms, frames, options)


def bond_angles(atoms, *, frames=None, **options):
    """Bond-angle distributions; with ``frames`` averaged bin by bin over the frames."""
    return _over_frames(_bond_angles, _average_bond_angles, atoms, frames, options)
