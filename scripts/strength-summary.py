#!/usr/bin/env python3
"""The tables of docs/strength.md from the grid (scripts/strength-grid.sh)
and the report (scripts/strength-report.sh), as markdown.

Usage: scripts/strength-summary.py GRID.tsv REPORT.tsv [FIT_CLIPS]

1. the meter's estimate of Y (and Cb, Cr) against the sigma added;
2. PSNR-Y per clip and sigma: the noisy clip, the defaults, the best setting
   of the grid within the plug-in's ranges and over the extended one, and
   --strength auto, with auto's distance to each. Clips in FIT_CLIPS
   (default demo,board,mandel) are marked: the table was fitted on them.
A clip measured at fewer sigmas has '-' for the others."""
import collections
import csv
import sys

grid = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
report = list(csv.DictReader(open(sys.argv[2]), delimiter="\t"))
fit = set((sys.argv[3] if len(sys.argv) > 3 else "demo,board,mandel").split(","))

print("### The meter: sigma Y measured (Cb, Cr) against the sigma added\n")
sigmas = sorted({float(r["sigma"]) for r in report})
clips = list(dict.fromkeys(r["clip"] for r in report))
print("| clip | " + " | ".join(f"{s:g}" for s in sigmas) + " |")
print("|---|" + "---|" * len(sigmas))
worst = collections.defaultdict(float)
for c in clips:
    cells = []
    for s in sigmas:
        r = next((r for r in report if r["clip"] == c and float(r["sigma"]) == s), None)
        if r is None:
            cells.append("-")
            continue
        y, cb, cr = (float(r[k]) for k in ("measured_y", "measured_cb", "measured_cr"))
        cells.append(f"{y:.2f} ({cb:.2f}, {cr:.2f})")
        for v in (y, cb, cr):
            worst[s] = max(worst[s], abs(v - s) / s)
    print(f"| {c} | " + " | ".join(cells) + " |")
print("| largest error, any plane | " + " | ".join(f"{100 * worst[s]:.0f} %" for s in sigmas) + " |")

print("\n### PSNR-Y (dB): auto against the defaults and the best of the grid\n")
best = {}
for r in grid:
    if r["frame"] == "noisy":
        continue
    key = (r["clip"], float(r["sigma"]))
    plugin = int(r["w3dy"]) <= 20 and int(r["w3dc"]) <= 20
    y = float(r["y"])
    for scope in ("plugin", "extended") if plugin else ("extended",):
        if y > best.get(key + (scope,), (-1, None))[0]:
            best[key + (scope,)] = (y, r)
print("| clip | sigma | noisy | defaults | best, plug-in's ranges | best, extended | auto | auto - defaults "
      "| auto - best (plug-in's) | auto's choice |")
print("|---|---|---|---|---|---|---|---|---|---|")
for c in clips:
    for s in sigmas:
        r = next((r for r in report if r["clip"] == c and float(r["sigma"]) == s), None)
        bp = best.get((c, s, "plugin"))
        be = best.get((c, s, "extended"))
        if not bp or r is None:
            continue
        describe = lambda b: f"{b[0]:.2f} (f{b[1]['frame']} {b[1]['w3dy']}{' a' if b[1]['anime'] == '1' else ''})"
        a, d = float(r["auto"]), float(r["defaults"])
        name = c + (" (fit)" if c in fit else "")
        print(f"| {name} | {s:g} | {float(r['noisy']):.2f} | {d:.2f} | {describe(bp)} | {describe(be)} | {a:.2f} "
              f"| {a - d:+.2f} | {a - bp[0]:+.2f} | {r['choice']} |")
