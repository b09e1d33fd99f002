#!/usr/bin/env bash
# Recall and precision of gv_match_spots beside a SciPy matcher (tile
# displacement voting, thin-plate refinement, mutual nearest neighbours) on
# experiments of a master and three warped members of 1,500 and 3,000 spots,
# and what both do with members turned 180 degrees and mirrored. The spot
# lists, their truth and the SciPy matcher are testing/scipy_match_baseline.py
# (numpy and scipy of Debian's python3).
#   bench/match_recall.sh [--detected] [build folder] [seeds]    default: build, "1 2"
# Prints one line per experiment size and per turned member; the times are
# the whole processes' wall, summed over the members.
#
# With --detected the experiments are gel images instead
# (testing/warped_gel_members.py: 2000 x 2500 gels, each member painted
# afresh with noise of its own, which needs tifffile besides): gv_detect_spots
# finds the spots of every gel, and gv_match_spots and the SciPy matcher pair
# the same detected spots. Recall counts the true pairs whose both spots were
# detected (a detected spot within max(3, 0.75 (sd_x + sd_y)) px of its true
# spot, one to one); precision the pairs of which one spot's right partner
# is known (see the script's score: a pair of spots that two close true
# spots found as one leave ambiguous is not judged, and counted apart).
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
detected=0
if [[ ${1:-} == --detected ]]; then
  detected=1
  shift
fi
build=${1:-$repo/build}
seeds=${2:-1 2}
tool=$build/bench/gv_match_spots
detector=$build/bench/gv_detect_spots
py=/usr/bin/python3
base=$repo/testing/scipy_match_baseline.py
gels=$repo/testing/warped_gel_members.py
members=3
[[ -x $tool ]] || { echo "match_recall: $tool is not built (GELVARA_BENCH=ON, target gv_match_spots)" >&2; exit 2; }
if ((detected)); then
  [[ -x $detector ]] || { echo "match_recall: $detector is not built (GELVARA_BENCH=ON, target gv_detect_spots)" >&2; exit 2; }
fi
work=$(mktemp -d /tmp/match-recall.XXXXXX)
trap 'rm -rf "$work"' EXIT

# wall seconds of a command, its output to $1
timed() {
  local out=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >"$out" 2>>"$work/stderr" || echo "status $?" >>"$work/status"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}

# the spots gv_detect_spots finds on gel $1, to $2
detect() {
  "$detector" "$1" >"$2" 2>"$work/detect.err" || {
    echo "match_recall: gv_detect_spots failed on $1:" >&2
    cat "$work/detect.err" >&2
    exit 1
  }
}

# sums "pairs correct truth precision recall" lines
total() {
  awk '{p += $1; c += $2; t += $3; u += $6} END {
    printf "precision %.4f recall %.4f (%d of %d, %d pairs%s)", (p ? c / p : 0), c / t, c, t, p, (u ? sprintf(", %d not judged", u) : "")
  }'
}

if ((detected)); then
  for n in 1500 3000; do
    : >"$work/ours" && : >"$work/scipy"
    ours_s=0 scipy_s=0 truth=0
    for seed in $seeds; do
      dir=$work/n$n-s$seed
      mkdir -p "$dir"
      $py "$gels" make "$dir" "$n" "$((n + seed))" $members || {
        echo "match_recall: $gels ended with $? (3: NumPy, SciPy or tifffile is missing)" >&2
        exit 2
      }
      detect "$dir/master.tif" "$dir/found0.csv"
      for k in $(seq $members); do
        detect "$dir/member$k.tif" "$dir/found$k.csv"
        t=$(timed "$dir/ours$k.csv" "$tool" "$dir/found0.csv" "$dir/found$k.csv")
        ours_s=$(echo "$ours_s + $t" | bc)
        t=$(timed "$dir/scipy$k.csv" $py "$base" match "$dir/found0.csv" "$dir/found$k.csv")
        scipy_s=$(echo "$scipy_s + $t" | bc)
        $py "$gels" score "$dir" "$k" "$dir/found0.csv" "$dir/found$k.csv" "$dir/ours$k.csv" >>"$work/ours"
        $py "$gels" score "$dir" "$k" "$dir/found0.csv" "$dir/found$k.csv" "$dir/scipy$k.csv" >>"$work/scipy"
        truth=$((truth + $(wc -l <"$dir/pairs$k.csv") - 1))
      done
    done
    found=$(awk '{t += $3} END {print t}' "$work/ours")
    printf '%s spots, %d detected members, %d of %d true pairs detected: gv_match_spots %s in %.2f s; SciPy %s in %.2f s\n' \
      "$n" "$(wc -l <"$work/ours")" "$found" "$truth" "$(total <"$work/ours")" "$ours_s" "$(total <"$work/scipy")" "$scipy_s"
  done
  [[ -s $work/status ]] && { echo "match_recall: a matcher failed:" >&2; cat "$work/status" "$work/stderr" >&2; exit 1; }
  # The first 1,500-spot member's image turned and mirrored, its spots detected anew.
  first=$work/n1500-s${seeds%% *}
  for how in rot180 mirror-x; do
    $py "$gels" turn "$first/member1.tif" "$work/$how.tif" "$how"
    detect "$work/$how.tif" "$work/$how.csv"
    status=0
    "$tool" "$first/found0.csv" "$work/$how.csv" >"$work/$how-ours.csv" 2>"$work/$how.err" || status=$?
    $py "$base" match "$first/found0.csv" "$work/$how.csv" >"$work/$how-scipy.csv"
    printf '%s detected member of 1500 spots: gv_match_spots exit %d, %s pairs (%s); SciPy %s pairs\n' "$how" "$status" \
      "$(($(wc -l <"$work/$how-ours.csv") - 1))" "$(tr -d '\n' <"$work/$how.err")" "$(($(wc -l <"$work/$how-scipy.csv") - 1))"
  done
  exit 0
fi

for n in 1500 3000; do
  : >"$work/ours" && : >"$work/scipy"
  ours_s=0 scipy_s=0
  for seed in $seeds; do
    dir=$work/n$n-s$seed
    mkdir -p "$dir"
    $py "$base" make "$dir" "$n" "$((n + seed))" $members
    for k in $(seq $members); do
      t=$(timed "$dir/ours$k.csv" "$tool" "$dir/master.csv" "$dir/member$k.csv")
      ours_s=$(echo "$ours_s + $t" | bc)
      t=$(timed "$dir/scipy$k.csv" $py "$base" match "$dir/master.csv" "$dir/member$k.csv")
      scipy_s=$(echo "$scipy_s + $t" | bc)
      $py "$base" score "$dir/truth$k.csv" "$dir/ours$k.csv" >>"$work/ours"
      $py "$base" score "$dir/truth$k.csv" "$dir/scipy$k.csv" >>"$work/scipy"
    done
  done
  printf '%s spots, %d members: gv_match_spots %s in %.2f s; SciPy %s in %.2f s\n' "$n" \
    "$(wc -l <"$work/ours")" "$(total <"$work/ours")" "$ours_s" "$(total <"$work/scipy")" "$scipy_s"
done

for how in rot180 mirror-x rot90; do
  dir=$work/$how
  mkdir -p "$dir"
  $py "$base" make "$dir" 1500 77 1 "$how"
  status=0
  "$tool" "$dir/master.csv" "$dir/member1.csv" >"$dir/ours.csv" 2>"$dir/err" || status=$?
  $py "$base" match "$dir/master.csv" "$dir/member1.csv" >"$dir/scipy.csv"
  printf '%s member of 1500 spots: gv_match_spots exit %d, %s pairs (%s); SciPy %s\n' "$how" "$status" \
    "$(($(wc -l <"$dir/ours.csv") - 1))" "$(tr -d '\n' <"$dir/err")" \
    "$($py "$base" score "$dir/truth1.csv" "$dir/scipy.csv" | awk '{printf "%d pairs, %d correct", $1, $2}')"
done
