# The frames of a Y4M file as plain Python reads them, for the VapourSynth
# test scripts (which have no Y4M source plug-in) and the formats test's
# input writer.
import mmap

LAYOUTS = {  # C token without its depth: family, log2 chroma subsampling
    "420": ("yuv", 1, 1), "420jpeg": ("yuv", 1, 1), "420mpeg2": ("yuv", 1, 1), "420paldv": ("yuv", 1, 1),
    "422": ("yuv", 1, 0), "444": ("yuv", 0, 0), "mono": ("gray", 0, 0),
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
    if h["family"] == "yuv":
        chroma = (((h["width"] + (1 << h["ssw"]) - 1) >> h["ssw"]) * size,
                  (h["height"] + (1 << h["ssh"]) - 1) >> h["ssh"])
        sizes += [chroma, chroma]
    return sizes


class Y4mFrames:
    """The frames of a Y4M file, each a list of its planes as bytes, read
    from the file when asked for (a long clip of large frames need not fit
    in memory)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        end = self.data.find(b"\n")
        self.header = parse_header(self.data[:end].decode())
        self.sizes = plane_sizes(self.header)
        payload = sum(row * rows for row, rows in self.sizes)
        self.starts, at = [], end + 1
        while at < len(self.data):
            at = self.data.find(b"\n", at) + 1  # past the FRAME line, with any parameters
            if at == 0 or at + payload > len(self.data):
                break
            self.starts.append(at)
            at += payload

    def __len__(self):
        return len(self.starts)

    def __getitem__(self, n):
        planes, at = [], self.starts[n]
        for row, rows in self.sizes:
            planes.append(self.data[at:at + row * rows])
            at += row * rows
        return planes


def read_y4m(path):
    """The header's description and the file's frames (Y4mFrames)."""
    frames = Y4mFrames(path)
    return frames.header, frames
