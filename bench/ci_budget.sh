#!/usr/bin/env bash
# Measures what CI costs on the smallest machine it may get: a fresh clone of
# a commit, its .ci/run held to two cores (taskset -c 0,1) with an empty
# ccache of its own, and every stage's time as .ci/run prints it.
#   bench/ci_budget.sh [commit] [folder]    default: HEAD, a new folder in /tmp
# The clone and its builds stay in the folder (about 10 GB) for a look at the
# logs; remove it afterwards. The machine's other cores may be busy: the run
# only ever uses the two it is given.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
work=${2:-$(mktemp -d /tmp/ci-budget.XXXXXX)}
mkdir -p "$work"
# mktemp makes the folder its owner's alone; run as root, the journeys run the
# program as nobody, who must reach the build inside it.
chmod 0755 "$work"
git clone -q --no-local "$repo" "$work/src"
git -C "$work/src" checkout -q "$commit"
export CCACHE_DIR=$work/ccache
mkdir -p "$CCACHE_DIR"
echo "ci_budget: $commit in $work/src, two cores, empty ccache" >&2
start=$(date +%s)
status=0
(cd "$work/src" && taskset -c 0,1 .ci/run) >"$work/ci.log" 2>&1 || status=$?
elapsed=$(( $(date +%s) - start ))
grep -E '^== ' "$work/ci.log" || true
printf 'ci_budget: %s, %d min %02d s on two cores, status %d (log: %s)\n' \
  "${commit:0:12}" $((elapsed / 60)) $((elapsed % 60)) "$status" "$work/ci.log"
exit $status
