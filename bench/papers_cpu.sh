#!/usr/bin/env bash
# CPU time of installing a printer and of asking its capabilities against
# the number of papers its PDD lists: the sample printer with its papers
# file replaced by N papers of different sizes, for a small and a large N
# (default 500 and 4000). Prints each command's CPU seconds (user + system,
# children included, the best of three runs) at both counts and the ratio;
# the goal is within 12x for 8x the papers.
#   bench/papers_cpu.sh [BUILD_DIR] [SMALL BIG]
set -euo pipefail
build="${1:-build}"
small="${2:-500}"
big="${3:-4000}"
varno="$(cd "$build" && pwd)/bin/varno"
samples="$(cd "$build" && pwd)/bin/samples"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printer="Varno ColorLaser 9000"
goal=12

# A copy of the sample printer whose papers file lists N papers.
make_pdd() {
  local dir="$work/pdd$1"
  mkdir -p "$dir"
  cp "$samples/VNCL9000.PDD" "$samples/VNCL9000.so" "$dir/"
  bash "$(dirname "$0")/papers_pdd.sh" "$1" >"$dir/VNCL9000.INC"
  echo "$dir/VNCL9000.PDD"
}

# CPU seconds of one command, the best of three; `fresh` gives each run a
# machine root of its own (an install), else the runs share the root of N.
cpu() {
  local n="$1" fresh="$2" best="" t
  shift 2
  for run in 1 2 3; do
    if [ "$fresh" = 1 ]; then export VARNO_ROOT="$work/root$n.$run"; else export VARNO_ROOT="$work/root$n.1"; fi
    t=$( { TIMEFORMAT='%3U %3S'; time "$varno" "$@" >/dev/null 2>"$work/err"; } 2>&1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best="$t"; fi
  done
  echo "$best"
}

declare -A install caps
for n in "$small" "$big"; do
  pdd=$(make_pdd "$n")
  install[$n]=$(cpu "$n" 1 install --pdd "$pdd")
  caps[$n]=$(cpu "$n" 0 caps --printer "$printer")
done
for what in install caps; do
  declare -n t="$what"
  awk -v w="$what" -v s="$small" -v b="$big" -v ts="${t[$small]}" -v tb="${t[$big]}" -v g="$goal" \
    'BEGIN{r = tb / (ts > 0 ? ts : 0.001)
           printf "%-8s %5d papers %7.3f s  %5d papers %7.3f s  ratio %.1fx (goal %dx for %gx the papers: %s)\n",
                  w, s, ts, b, tb, r, g, b / s, r <= g ? "met" : "missed"}'
done
