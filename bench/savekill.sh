#!/usr/bin/env bash
# Kills an experiment's saves at random moments and counts what each kill
# left, as the user finds it on opening the experiment afterwards.
#   bench/savekill.sh DIR N
# Makes the experiment DIR/lab/serum.ms from the seeded gels of
# gv_experiment_savekill (when DIR holds none yet; otherwise its saves go on
# from the generation it holds), then N times: starts `loop` on it, waits
# for two saves to return, kills it with SIGKILL at a random moment of the
# next two saves' time, and runs `check`. It prints the count of kills
# after which every file carried one generation (the interrupted save found
# whole, or the last one that returned), was mixed (files of different
# saves), had a file missing or without its stamp, or could not be opened;
# a save that returned and is not found is lost; a temporary or journal
# still there after the opening is left behind. Exit status 0 when every
# kill left one generation, none lost and nothing behind.
# GELVARA_SAVEKILL names the tool (default build/bench/gv_experiment_savekill),
# GELVARA_SAVEKILL_SEED seeds the moments (default 1).
set -euo pipefail
export LC_ALL=C
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: bench/savekill.sh DIR N" >&2
  exit 2
fi
tool=${GELVARA_SAVEKILL:-$repo/build/bench/gv_experiment_savekill}
kills=$2
RANDOM=${GELVARA_SAVEKILL_SEED:-1}
mkdir -p "$1/lab" "$1/gels"
dir=$(cd "$1" && pwd)
lab=$dir/lab
name=serum
log=$dir/savekill.log
: >"$log"
# Far more saves than a kill lets happen.
endless=1000000000

fail() {
  echo "savekill: $*" >&2
  [ -z "${start:-}" ] || summary "$((kill - 1))"
  exit 1
}
now_us() { echo "${EPOCHREALTIME/./}"; }

if [ ! -e "$lab/$name.ms" ]; then
  mapfile -t images < <("$tool" gels "$dir/gels" 2>>"$log")
  [ "${#images[@]}" -ge 2 ] || fail "the gels cannot be written (see $log)"
  "$tool" make "$lab" "$name" "${images[@]}" >>"$log" 2>&1 || fail "the experiment cannot be made (see $log)"
fi

# What a save leaves beside the files when it does not end (the program's
# own folder aside).
leftovers() {
  find "$lab" -path "$lab/.savekill-program" -prune -o -type f \
    \( -name '*-transaction*' -o -name '*-journal*' -o -name '*.saving-*' -o -name '.*' \) -print
}

fifo=$dir/loop.out
whole=0 committed=0 mixed=0 missing=0 unopenable=0 lost=0 behind=0
returned=-1  # the newest generation whose save returned, once known
summary() {
  local elapsed=$(($(date +%s) - start))
  printf 'savekill: %d kills: %d of one generation (%d the interrupted save, %d the one before), ' \
    "$1" "$whole" "$committed" $((whole - committed))
  printf '%d mixed, %d missing, %d unopenable, %d lost, %d left files behind; %d min %02d s\n' \
    "$mixed" "$missing" "$unopenable" "$lost" "$behind" $((elapsed / 60)) $((elapsed % 60))
}
start=$(date +%s)
for ((kill = 1; kill <= kills; ++kill)); do
  rm -f "$fifo"
  mkfifo "$fifo"
  "$tool" loop "$lab" "$name" "$endless" >"$fifo" 2>>"$log" &
  pid=$!
  exec {out}<"$fifo"
  # The open is over and the saves follow each other once the first
  # returned; the kill falls anywhere in the next two saves.
  read -r -t 300 -u "$out" _ first || fail "kill $kill: the loop did not save (see $log)"
  t0=$(now_us)
  read -r -t 300 -u "$out" _ generation || fail "kill $kill: the loop did not save again (see $log)"
  period=$(($(now_us) - t0))
  delay=$(((RANDOM * 32768 + RANDOM) % (2 * period + 1)))
  sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null && fail "kill $kill: the loop ended by itself"
  while read -r -u "$out" _ g; do generation=$g; done
  exec {out}<&-
  returned=$generation

  status=0
  report=$("$tool" check "$lab" "$name" 2>>"$log") || status=$?
  # The generation is each line's last field (some file names have spaces).
  gens=$(awk '{print $NF}' <<<"$report")
  found=$(head -n 1 <<<"$gens")
  case $status in
    0)
      whole=$((whole + 1))
      if [ "$found" -eq $((returned + 1)) ]; then committed=$((committed + 1)); fi
      ;;
    1)
      if grep -qx -- -1 <<<"$gens"; then missing=$((missing + 1)); fi
      if [ "$(grep -vx -- -1 <<<"$gens" | sort -u | wc -l)" -gt 1 ]; then mixed=$((mixed + 1)); fi
      ;;
    *) unopenable=$((unopenable + 1)) ;;
  esac
  if [ "$status" -ne 0 ]; then printf 'kill %d (saved %d): check status %d\n%s\n' "$kill" "$returned" "$status" "$report" >&2; fi
  if [ "$status" -ne 2 ] && [ "$found" -lt "$returned" ]; then
    lost=$((lost + 1))
    echo "kill $kill: the save of generation $returned returned, the experiment holds $found" >&2
  fi
  # The next loop goes on from the generation the experiment file holds.
  [ "$status" -eq 2 ] || returned=$found
  left=$(leftovers)
  if [ -n "$left" ]; then
    behind=$((behind + 1))
    printf 'kill %d left behind:\n%s\n' "$kill" "$left" >&2
  fi
done
rm -f "$fifo"
summary "$kills"
[ "$whole" -eq "$kills" ] && [ "$lost" -eq 0 ] && [ "$behind" -eq 0 ]
