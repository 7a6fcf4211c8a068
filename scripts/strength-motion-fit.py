#!/usr/bin/env python3
"""Fits the motion columns of --strength auto's luma table.

Usage: strength-motion-fit.py GRID.tsv MOTION.tsv FIT_CLIPS

GRID.tsv is scripts/strength-grid.sh's output (anime on, radius 3 among
others); MOTION.tsv has lines "clip sigma motion" (the motion figure of
`quorvane --measure --json` on the noisy clip). For each split of the
motion figure into still, moving and fast at two thresholds, and for each
sigma and class, the --w3dy at radius 3 with the best mean PSNR-Y over the
fitting clips of that class, less a penalty for every clip where it falls
more than 0.5 dB short of that clip's best setting within the plug-in's
ranges (any radius, --w3dy up to 20). Prints the best split, its table and
every clip's figures (fitting clips and others).
"""
import collections
import itertools
import sys

grid = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    f = line.rstrip('\n').split('\t')
    if f[0] == 'clip' or f[2] == 'noisy' or f[5] != '1':
        continue
    grid[(f[0], float(f[1]))][(int(f[2]), int(f[3]))] = float(f[6])
motion = {}
for line in open(sys.argv[2]):
    clip, sigma, m = line.split()
    motion[(clip, float(sigma))] = float(m)
fit = set(sys.argv[3].split(','))
sigmas = sorted({s for _, s in grid})
w3dys = sorted({w for d in grid.values() for (r, w) in d if r == 3})

def plugin_best(key):
    return max(v for (r, w), v in grid[key].items() if w <= 20)

def score(keys, w):
    total = 0.0
    for k in keys:
        v = grid[k][(3, w)]
        total += v - 2.0 * max(0.0, plugin_best(k) - v - 0.5)
    return total / len(keys)

def classify(m, t):
    return sum(m >= x for x in t)

candidates = [0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16]
best = None
for t in itertools.combinations(candidates, 2):
    table, total = {}, 0.0
    for s in sigmas:
        for c in range(3):
            keys = [(clip, s) for clip, ss in grid if ss == s and clip in fit and classify(motion[(clip, s)], t) == c]
            if not keys:
                continue
            w = max(w3dys, key=lambda w: score(keys, w))
            table[(s, c)] = w
            total += score(keys, w) * len(keys)
    # An empty class takes the next slower class's setting (still's, at worst).
    for s in sigmas:
        for c in range(3):
            if (s, c) not in table:
                table[(s, c)] = next((table[(s, d)] for d in range(c - 1, -1, -1) if (s, d) in table),
                                     next(table[(s, d)] for d in range(3) if (s, d) in table))
    if best is None or total > best[0] + 1e-9:
        best = (total, t, table)

total, t, table = best
print(f'thresholds: moving from {t[0]}, fast from {t[1]}')
for s in sigmas:
    print(f'sigma {s:g}: still {table[(s, 0)]}, moving {table[(s, 1)]}, fast {table[(s, 2)]}')
print('clip\tsigma\tmotion\tclass\tw3dy\tpsnr_y\tbest_plugin\tbest_any\tf3_24')
for key in sorted(grid):
    clip, s = key
    c = classify(motion[key], t)
    w = table[(s, c)]
    print(f"{clip}{' (fit)' if clip in fit else ''}\t{s:g}\t{motion[key]:.2f}\t{c}\t{w}\t{grid[key][(3, w)]:.2f}\t"
          f"{plugin_best(key):.2f}\t{max(grid[key].values()):.2f}\t{grid[key].get((3, 24), float('nan')):.2f}")
