#!/bin/sh
# Measures the noise meter's quantile constant on white Gaussian noise.
set -eu
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -O2 -std=c++20 -o "$out/calibrate" "$(dirname "$0")/meter-calibration.cpp"
"$out/calibrate"
