#!/usr/bin/env bash
# CPU time of sorted page orders against the same job unsorted: a document
# of one line of text a page printed unsorted, as a booklet, in speed-print
# order and to the sample's reverse-stacking bin, for each page count given
# (default 1000 and 20000). Prints each order's CPU seconds (user + system,
# the best of three runs) and its ratio to the unsorted job; the goal is
# within 1.3x at 1,000 pages and 1.5x at 20,000.
#   bench/sort_cpu.sh [BUILD_DIR] [PAGES...]
set -euo pipefail
build="${1:-build}"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 20000)
# shellcheck source=bench/sample_root.sh
source "$(dirname "$0")/sample_root.sh" "$build"

# CPU seconds of one run, the best of three.
cpu() {
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT='%3U %3S'; time "$varno" print --printer "$printer" --output "$work/out.pcl" "$@" \
           >/dev/null 2>"$work/err"; } 2>&1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best="$t"; fi
  done
  echo "$best"
}

for pages in "${counts[@]}"; do
  doc="$work/p$pages.vdoc"
  awk -v n="$pages" 'BEGIN{for (i = 1; i <= n; i++) printf "page\nfont 12 Courier\ntext 36 54 Page %d of the document\n", i}' >"$doc"
  goal=1.5
  [ "$pages" -le 1000 ] && goal=1.3
  base=$(cpu --input "$doc")
  printf '%6d pages  unsorted %8.3f s\n' "$pages" "$base"
  for order in "booklet:--booklet" "speed:--sort speed" "reverse-bin:--bin 1"; do
    name="${order%%:*}"
    # shellcheck disable=SC2086
    t=$(cpu --input "$doc" ${order#*:})
    awk -v p="$pages" -v n="$name" -v t="$t" -v b="$base" -v g="$goal" \
      'BEGIN{r = t / b; printf "%6d pages  %-8s %8.3f s  ratio %.2fx (goal %.1fx: %s)\n", p, n, t, r, g, r <= g ? "met" : "missed"}'
  done
done
