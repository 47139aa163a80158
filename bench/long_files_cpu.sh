#!/usr/bin/env bash
# CPU time of the two readers of long files against the length of the file:
# installing the sample printer from a PDD that adds N `*Environment` lines
# (default 10,000, then twice as many), and printing a blank page with
# --watermark from a watermark file of M lines (default 25,000 lines, about
# 1.7 MB, then twice as many). Prints each command's CPU seconds (user +
# system, the best of three runs) at both lengths and the ratio; the goal is
# at most 2.2x for twice the lines.
#   bench/long_files_cpu.sh [BUILD_DIR] [N M]
set -euo pipefail
# shellcheck source=bench/sample_root.sh
source "$(dirname "$0")/sample_root.sh" "${1:-build}"
lines="${2:-10000}"
marks="${3:-25000}"
goal=2.2

# A copy of the sample printer whose PDD ends with N environment entries.
make_pdd() {
  local dir="$work/pdd$1"
  mkdir -p "$dir"
  cp "$samples/VNCL9000.INC" "$samples/VNCL9000.so" "$dir/"
  { cat "$samples/VNCL9000.PDD"
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "*Environment Setting%06d: \"value %d\"\n", i, i }'
  } >"$dir/VNCL9000.PDD"
  echo "$dir/VNCL9000.PDD"
}

# A watermark file of M lines, each with its own key.
make_ini() {
  awk -v n="$1" 'BEGIN {
    printf "; many watermarks\r\n[Watermarks]\r\n"
    for (i = 0; i < n; i++)
      printf "W%06d=%d,%d,0,%d,50,0,%d,700,0,%d,DejaVu Sans,CONFIDENTIAL %d\r\n", i, i % 300, i % 400, i % 360,
             (i * 10) % 3600, 24 + i % 100, i
    printf "[Other]\r\nKey=Value\r\n" }' >"$work/wmark$1.ini"
}

# CPU seconds of one command, the best of three; `root` names the machine
# root of each run, with RUN replaced by the run's number.
cpu() {
  local root="$1" best="" t
  shift
  for run in 1 2 3; do
    export VARNO_ROOT="${root//RUN/$run}"
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>"$work/err"; } 2>&1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best="$t"; fi
  done
  echo "$best"
}

ratio() {  # WHAT SMALL BIG T_SMALL T_BIG UNIT
  awk -v w="$1" -v s="$2" -v b="$3" -v ts="$4" -v tb="$5" -v u="$6" -v g="$goal" \
    'BEGIN{r = tb / (ts > 0 ? ts : 0.001)
           printf "%-10s %7d %s %7.3f s  %7d %s %7.3f s  ratio %.2fx (goal at most %.1fx for twice the lines: %s)\n",
                  w, s, u, ts, b, u, tb, r, g, r <= g ? "met" : "missed"}'
}

declare -A install
for n in "$lines" $((2 * lines)); do
  pdd=$(make_pdd "$n")
  install[$n]=$(cpu "$work/root$n.RUN" "$varno" install --pdd "$pdd")
done
ratio install "$lines" $((2 * lines)) "${install[$lines]}" "${install[$((2 * lines))]}" "env lines"

# The page prints the third watermark, the first one the file gives.
printf 'page\n' >"$work/blank.vdoc"
declare -A page
for m in "$marks" $((2 * marks)); do
  make_ini "$m"
  cp "$work/wmark$m.ini" "$work/root/windows/VNWMARK.INI"
  page[$m]=$(cpu "$work/root" "$varno" print --printer "$printer" --input "$work/blank.vdoc" \
    --output "$work/out.pcl" --watermark 3)
done
ratio watermark "$marks" $((2 * marks)) "${page[$marks]}" "${page[$((2 * marks))]}" "lines    "
