# Writes an 8-bit 4:2:0 Y4M file again in other layouts, depths, field
# orders or ranges, with content in the extra low bits, for the formats test.
# Usage: y4m_variant.py IN.y4m DIR VARIANT...
#   each VARIANT CHROMA-BITS-INTERLACING-RANGE (CHROMA 420, 422, 444 or
#   mono; BITS 8..16; INTERLACING p, t or b; RANGE limited or full) becomes
#   DIR/VARIANT.y4m
import sys

from y4m_file import read_y4m


def write_variant(header, frames, target, chroma, bits, interlacing, range_):
    bits = int(bits)
    w, h = header["width"], header["height"]
    cw, ch = (w + 1) // 2, (h + 1) // 2
    colour = ("mono" + (str(bits) if bits > 8 else "")) if chroma == "mono" else \
        chroma + ("p%d" % bits if bits > 8 else "")
    line = "YUV4MPEG2 W%d H%d F25:1 I%s A1:1 C%s" % (w, h, interlacing, colour)
    if range_ == "full":
        line += " XCOLORRANGE=FULL"
    out = [line.encode() + b"\n"]
    for number, (y, u, v) in enumerate(frames):
        planes = [(y, w, h)]
        if chroma != "mono":
            for c in (u, v):
                rows = [c[r * cw:(r + 1) * cw] for r in range(ch)]
                if chroma in ("422", "444"):  # each chroma row twice, as the luma has rows
                    rows = [rows[r // 2] for r in range(h)]
                if chroma == "444":
                    rows = [bytes(row[x // 2] for x in range(w)) for row in rows]
                planes.append((b"".join(rows), len(rows[0]), len(rows)))
        out.append(b"FRAME\n")
        for data, width, _ in planes:
            if bits == 8:
                out.append(data)
                continue
            shift, low = bits - 8, (1 << (bits - 8)) - 1
            words = bytearray()
            for i, sample in enumerate(data):  # low bits vary with the position and the frame
                value = (sample << shift) | ((i % width * 7 + i // width * 3 + number * 5) & low)
                words += value.to_bytes(2, "little")
            out.append(bytes(words))
    with open(target, "wb") as f:
        f.write(b"".join(out))


def main(source, directory, *variants):
    header, frames = read_y4m(source)
    for variant in variants:
        write_variant(header, frames, "%s/%s.y4m" % (directory, variant), *variant.split("-"))


if __name__ == "__main__":
    main(*sys.argv[1:])
