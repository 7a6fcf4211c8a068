#!/usr/bin/env python3
"""Tries motion columns for --strength auto's chroma threshold.

Usage: strength-chroma-fit.py GRID.tsv MOTION.tsv FIT_CLIPS

GRID.tsv is scripts/strength-grid.sh's output at radius 3 (the chroma
depends only on the radius and --w3dc); MOTION.tsv has lines "clip sigma
motion", as for strength-motion-fit.py. With the luma's classes (still
below 0.25, moving from 0.25, fast from 3), for each sigma and class, the
--w3dc with the best mean PSNR of Cb and Cr over the fitting clips of that
class. Prints the columns, then every clip's best --w3dc, the table's
column as it stands (the still one whatever the motion), the fitted
column's choice and the differences (fitting clips last).
"""
import collections
import sys

STANDING = {0.5: 8, 1: 12, 2: 30, 3: 40, 4: 60, 5: 60, 6: 80, 8: 120}

grid = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    f = line.rstrip('\n').split('\t')
    if f[0] == 'clip' or f[2] != '3':
        continue
    grid[(f[0], float(f[1]))][int(f[4])] = (float(f[7]) + float(f[8])) / 2
motion = {}
for line in open(sys.argv[2]):
    clip, sigma, m = line.split()
    motion[(clip, float(sigma))] = float(m)
fit = set(sys.argv[3].split(','))
sigmas = sorted({s for _, s in grid})
w3dcs = sorted({w for d in grid.values() for w in d})


def classify(m):
    return (m >= 0.25) + (m >= 3)


table = {}
for s in sigmas:
    for c in range(3):
        keys = [k for k in grid if k[1] == s and k[0] in fit and classify(motion[k]) == c]
        if keys:
            table[(s, c)] = max(w3dcs, key=lambda w: sum(grid[k][w] for k in keys) / len(keys))
    print(f"sigma {s:g}: " + ", ".join(f"{('still', 'moving', 'fast')[c]} {table.get((s, c), '-')}"
                                        for c in range(3)))
print('clip\tsigma\tmotion\tclass\tbest\tstanding\tfitted\tfitted-standing\tfitted-best')
held = []
for key in sorted(grid, key=lambda k: (k[0] in fit, k)):
    clip, s = key
    c = classify(motion[key])
    d = grid[key]
    best = max(d, key=d.get)
    now = STANDING[s]
    w = table.get((s, c), now)
    if clip not in fit:
        held.append(d[w] - d[now])
    print(f"{clip}{' (fit)' if clip in fit else ''}\t{s:g}\t{motion[key]:.2f}\t{c}\t{best}: {d[best]:.2f}\t"
          f"{d[now]:.2f}\t{w}: {d[w]:.2f}\t{d[w] - d[now]:+.2f}\t{d[w] - d[best]:+.2f}")
if held:
    print(f"held-out clips: fitted against standing, mean {sum(held) / len(held):+.2f} dB, "
          f"from {min(held):+.2f} to {max(held):+.2f}")
