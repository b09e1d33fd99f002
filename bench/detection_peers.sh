#!/usr/bin/env bash
# Spot detection beside scikit-image, photutils and beads on the same gels,
# in one run: the generator gels of 1,500 / 3,000 / 5,000 spots, 1,500 wide
# spots (standard deviations 4-20 px), the 1,500-spot gel with four times
# its noise, and the gels of testing/gel_generator_scipy.py and
# testing/gel_generator_tails.py. Each detector is scored one to one within
# max(3, 0.75 (sd_x + sd_y)) px; the table gives F, precision, recall and
# the wall time of each (ours: the detection in the benchmark's process;
# scikit-image and photutils: their detection after the file is read;
# beads: its own process, the file it reads written first).
#
#     bench/detection_peers.sh [BUILD_DIR] [CORES]
#
# BUILD_DIR defaults to build, CORES (for taskset) to every core. Needs
# python3-skimage, python3-photutils and beads (scripts/install-deps);
# a detector whose package is missing shows as "missing".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cores="${2:-}"
bin="$build/bench/gv_bench_detection"
[ -x "$bin" ] || { echo "no $bin: build the gv_bench_detection target" >&2; exit 2; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
run=("$bin")
[ -n "$cores" ] && run=(taskset -c "$cores" "$bin")
# The cases are bench/detection.cpp's: 1500, 3000, 5000, wide_1500,
# 1500_noise_x4, scipy_1500, scipy_3000, tails_1500.
cases='(0|1|18|19|20|8|9|10)'
"${run[@]}" --benchmark_filter="BM_(Detection|ScikitImage|Photutils|Beads)/$cases/" \
  --benchmark_format=json --benchmark_out="$out/peers.json" --benchmark_out_format=json >/dev/null 2>"$out/log" || {
  cat "$out/log" >&2
  exit 1
}
/usr/bin/python3 - "$out/peers.json" <<'EOF'
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
tools = [("Detection", "ours"), ("ScikitImage", "scikit-image"), ("Photutils", "photutils"), ("Beads", "beads")]
gels, cells = [], {}
for r in runs:
    if r.get("run_type") == "aggregate":
        continue
    name = r["name"].split("/")[0].replace("BM_", "")
    gel = r.get("label", r["name"])
    if gel not in gels:
        gels.append(gel)
    if r.get("error_occurred"):
        cells[(gel, name)] = "missing"
        continue
    seconds = r["real_time"] / 1000.0 if r.get("time_unit") == "ms" else r["real_time"]
    cells[(gel, name)] = "F %.3f (P %.3f, R %.3f) %.2f s" % (r.get("F", 0), r.get("precision", 0), r.get("recall", 0),
                                                              seconds)
print("| gel | " + " | ".join(t[1] for t in tools) + " |")
print("|---|" + "---|" * len(tools))
for g in gels:
    print("| " + g + " | " + " | ".join(cells.get((g, t[0]), "-") for t in tools) + " |")
EOF
