#!/usr/bin/env python3
"""Fits --strength auto's table on the grid (scripts/strength-grid.sh) of the
fitting clips, and prints it with the gains it gives, as markdown.

Usage: scripts/strength-fit.py GRID.tsv [FIT_CLIPS]
FIT_CLIPS is a comma-separated list (default demo,board,mandel). At each
sigma, at radius 3 (auto's), the luma row is the (w3dy, anime) of the best
mean PSNR-Y over the fitting clips, less a penalty for each clip where it falls
more than 0.5 dB short of that clip's best setting within the plug-in's
ranges (at any radius): a clip that moves much wants less than a still one,
and auto should not lose to the plug-in there for a little more on the
others. The chroma row is the w3dc of the best mean PSNR of Cb and Cr."""
import collections
import csv
import sys

grid = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
fit = (sys.argv[2] if len(sys.argv) > 2 else "demo,board,mandel").split(",")
runs = [r for r in grid if r["frame"] != "noisy" and r["clip"] in fit and r["frame"] == "3"]
sigmas = sorted({float(r["sigma"]) for r in runs})

print("| sigma | w3dy | anime | w3dc | PSNR-Y gain over the noisy clip (mean) | chroma gain (mean) |")
print("|---|---|---|---|---|---|")
noisy = {(r["clip"], float(r["sigma"])): r for r in grid if r["frame"] == "noisy"}
plugin_best = collections.defaultdict(float)
for r in grid:
    if r["frame"] != "noisy" and r["clip"] in fit and int(r["w3dy"]) <= 20:
        key = (r["clip"], float(r["sigma"]))
        plugin_best[key] = max(plugin_best[key], float(r["y"]))
for s in sigmas:
    luma = collections.defaultdict(list)
    chroma = collections.defaultdict(list)
    for r in runs:
        if float(r["sigma"]) != s:
            continue
        n = noisy[(r["clip"], s)]
        shortfall = plugin_best[(r["clip"], s)] - float(r["y"])
        luma[(int(r["w3dy"]), int(r["anime"]))].append(
            (float(r["y"]) - float(n["y"]), max(0.0, shortfall - 0.5)))
        if r["anime"] == "0":
            chroma[int(r["w3dc"])].append((float(r["cb"]) + float(r["cr"]) - float(n["cb"]) - float(n["cr"])) / 2)
    mean = lambda v: sum(v) / len(v)
    score = lambda v: mean([g for g, _ in v]) - 4 * sum(p for _, p in v)
    (w3dy, anime), gy = max(luma.items(), key=lambda kv: (score(kv[1]), -kv[0][0]))
    gy = [g for g, _ in gy]
    w3dc, gc = max(chroma.items(), key=lambda kv: (mean(kv[1]), -kv[0]))
    print(f"| {s:g} | {w3dy} | {'on' if anime else 'off'} | {w3dc} | {mean(gy):+.2f} dB | {mean(gc):+.2f} dB |")
