# A Y4M file as a VapourSynth clip, without a source plug-in: the frames are
# read with plain Python and written into the frames of a blank clip. The
# header's I token gives each frame's _FieldBased, XCOLORRANGE=FULL its
# _ColorRange.
import ctypes

import vapoursynth as vs
from y4m_file import plane_sizes

core = vs.core


def write_planes(frame, planes, sizes):
    for p, (row, rows) in enumerate(sizes):
        base, stride = frame.get_write_ptr(p).value, frame.get_stride(p)
        if stride == row:
            ctypes.memmove(base, planes[p], row * rows)
            continue
        for y in range(rows):
            ctypes.memmove(base + y * stride, planes[p][y * row:(y + 1) * row], row)


def read_planes(frame, sizes):
    planes = []
    for p, (row, rows) in enumerate(sizes):
        base, stride = frame.get_read_ptr(p).value, frame.get_stride(p)
        planes.append(b"".join(ctypes.string_at(base + y * stride, row) for y in range(rows)))
    return planes


def clip_of(header, frames):
    """A clip whose frame n has the planes frames[n] and the header's properties."""
    family = vs.YUV if header["family"] == "yuv" else vs.GRAY
    fmt = core.query_video_format(family, vs.INTEGER, header["bits"], header["ssw"], header["ssh"])
    blank = core.std.BlankClip(width=header["width"], height=header["height"], format=fmt.id, length=len(frames),
                               fpsnum=header["fps"][0], fpsden=header["fps"][1])
    sizes = plane_sizes(header)

    def fill(n, f):
        out = f.copy()
        write_planes(out, frames[n], sizes)
        out.props["_FieldBased"] = header["field_based"]
        out.props["_ColorRange"] = 0 if header["full_range"] else 1
        return out

    return core.std.ModifyFrame(blank, blank, fill)
