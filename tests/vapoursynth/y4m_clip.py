# A Y4M file as a VapourSynth clip, without a source plug-in: the frames are
# read with plain Python and written into the frames of a blank clip. The
# header's I token gives each frame's _FieldBased, XCOLORRANGE=FULL its
# _ColorRange.
import ctypes

import vapoursynth as vs

core = vs.core

LAYOUTS = {  # C token without its depth: family, log2 chroma subsampling
    "420": (vs.YUV, 1, 1), "420jpeg": (vs.YUV, 1, 1), "420mpeg2": (vs.YUV, 1, 1), "420paldv": (vs.YUV, 1, 1),
    "422": (vs.YUV, 1, 0), "444": (vs.YUV, 0, 0), "mono": (vs.GRAY, 0, 0),
}


def parse_header(line):
    tokens = {t[0]: t[1:] for t in line.split()[1:]}
    colour = tokens.get("C", "420jpeg")
    if colour.startswith("mono"):
        colour, bits = "mono", int(colour[4:] or 8)
    elif colour[3:4] == "p":
        colour, bits = colour[:3], int(colour[4:])
    else:
        bits = 8
    family, ssw, ssh = LAYOUTS[colour]
    rate = tokens.get("F", "25:1").split(":")
    return {
        "width": int(tokens["W"]), "height": int(tokens["H"]), "family": family, "ssw": ssw, "ssh": ssh,
        "bits": bits, "fps": (int(rate[0]) or 25, int(rate[1]) or 1),
        "field_based": {"t": 2, "b": 1}.get(tokens.get("I", "p"), 0),
        "full_range": "XCOLORRANGE=FULL" in line.split(),
    }


def plane_sizes(h):
    size = 2 if h["bits"] > 8 else 1
    sizes = [(h["width"] * size, h["height"])]
    if h["family"] == vs.YUV:
        chroma = (((h["width"] + (1 << h["ssw"]) - 1) >> h["ssw"]) * size,
                  (h["height"] + (1 << h["ssh"]) - 1) >> h["ssh"])
        sizes += [chroma, chroma]
    return sizes


def read_y4m(path):
    """The header's description and each frame's planes as bytes."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\n")
    header = parse_header(data[:end].decode())
    sizes = plane_sizes(header)
    frames, at = [], end + 1
    while at < len(data):
        at = data.index(b"\n", at) + 1  # the FRAME line, with any parameters
        planes = []
        for row, rows in sizes:
            planes.append(data[at:at + row * rows])
            at += row * rows
        frames.append(planes)
    return header, frames


def write_planes(frame, planes, sizes):
    for p, (row, rows) in enumerate(sizes):
        base, stride = frame.get_write_ptr(p).value, frame.get_stride(p)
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
    fmt = core.query_video_format(header["family"], vs.INTEGER, header["bits"], header["ssw"], header["ssh"])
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
