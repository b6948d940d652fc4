#!/usr/bin/env bash
# Hunts for puzzles the solver is far slower on than another solver: runs
# sudoku-hunt once for each kind of grid (each climbing from its own slowest
# by mutation), one run a core, then times each of the slowest it kept
# against the other solver's benchmark, interleaved round by round on one
# core, and prints ours/theirs per puzzle, the largest ratio first.
#
#   bench/hunt.sh BUILD_DIR OUT [SECONDS]
#
# BUILD_DIR holds sudoku-hunt; OUT gets the slowest puzzles of every kind,
# each after a '#' line with its kind and times; SECONDS is each run's time
# (default 600). Set PEER to the other solver's benchmark (default
# peer-bench, run as "$PEER simd 2 FILE 3"), CORES to the cores to run on
# (default 8-13), SEED (default 1), TOP to the puzzles kept a kind (default
# 5), HUNT_CAP_MS to the cap on one search while hunting (default 1000),
# CAP_MS to the cap when timing the slowest (default 10000), ROUNDS
# (default 3) and REPS, the runs of ours a round, in one process, whose
# median counts (default 5): the first run of a process is the slowest by
# far (30 us for a puzzle that takes 0.3, as its code and tables are paged
# in), where the other solver's time is the median of warm runs.
set -euo pipefail
build=$1 out=$2 seconds=${3:-600}
peer=${PEER:-peer-bench} cores=${CORES:-8-13} seed=${SEED:-1}
top=${TOP:-5} hunt_cap=${HUNT_CAP_MS:-1000} cap=${CAP_MS:-10000}
rounds=${ROUNDS:-3} reps=${REPS:-5}
hunt=$build/sudoku-hunt
kinds=(blocked altered sparse partial full many)

# The cores listed by CORES ("8-13", "8,10,12" or "8-9,12").
core_list=()
IFS=, read -ra ranges <<<"$cores"
for range in "${ranges[@]}"; do
  for ((core = ${range%-*}; core <= ${range#*-}; ++core)); do
    core_list+=("$core")
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== hunting for $seconds s: ${kinds[*]} on cores ${core_list[*]}" >&2
i=0
for kind in "${kinds[@]}"; do
  taskset -c "${core_list[i % ${#core_list[@]}]}" "$hunt" --seed "$seed" \
    --kind "$kind,mutate" --seconds "$seconds" --count 1000000000 \
    --top "$top" --cap-ms "$hunt_cap" --out "$work/$kind.txt" &
  i=$((i + 1))
done
wait
for kind in "${kinds[@]}"; do cat "$work/$kind.txt"; done >"$out"

# The median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Times puzzle $1 on core $2, ours then theirs, ROUNDS times, and prints
# "MAX_RATIO FIRST_RATIO LIMIT2_RATIO FIRST_US LIMIT2_US PEER_US KIND
# PUZZLE", each ratio ours over theirs, the first the larger of the two. The
# other solver gets the puzzle 20 times in its file, for its timer.
compare() {
  local puzzle=$1 core=$2 kind=$3 dir
  dir=$(mktemp -d -p "$work")
  echo "$puzzle" >"$dir/one.txt"
  for _ in $(seq 20); do echo "$puzzle"; done >"$dir/peer.txt"
  for _ in $(seq "$rounds"); do
    taskset -c "$core" "$hunt" --time "$dir/one.txt" --reps "$reps" \
      --cap-ms "$cap" >>"$dir/ours"
    taskset -c "$core" "$peer" simd 2 "$dir/peer.txt" 3 |
      sed -n 's/.*us_per_puzzle=\([0-9.]*\).*/\1/p' >>"$dir/peer"
  done
  # A capped search counts as the cap: the ratio is then at least that.
  sed -i "s/capped/$((cap * 1000))/g" "$dir/ours"
  local first limit2 theirs
  first=$(awk '{print $1}' "$dir/ours" | median)
  limit2=$(awk '{print $2}' "$dir/ours" | median)
  theirs=$(median <"$dir/peer")
  awk -v f="$first" -v l="$limit2" -v p="$theirs" -v k="$kind" -v z="$puzzle" \
    'BEGIN {m = f > l ? f : l
      printf "%.0f %.0f %.0f %.1f %.1f %.2f %s %s\n", m / p, f / p, l / p, f, l,
        p, k, z}'
}

echo "== timing $(grep -vc '^#' "$out") puzzles against $peer, $rounds rounds" >&2
i=0
kind=
while read -r line; do
  if [[ $line == "# kind="* ]]; then
    kind=${line#\# kind=}
    kind=${kind%% *}
    continue
  fi
  [[ $line == "#"* || -z $line ]] && continue
  compare "$line" "${core_list[i % ${#core_list[@]}]}" "$kind" >"$work/row-$i" &
  i=$((i + 1))
  if ((i % ${#core_list[@]} == 0)); then wait; fi
done <"$out"
wait
echo "ratio first/peer limit2/peer first_us limit2_us peer_us kind puzzle"
cat "$work"/row-* | sort -k1,1gr
