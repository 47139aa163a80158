#!/usr/bin/env bash
# Files opened a page in steady state: prints a document whose pages each
# hold text in several fonts, paths and an image, once with N and once with
# 2N pages (default N 20), under strace, and prints the opens the N extra
# pages cost, per page, with the files opened most often. The goal is at
# most 5 a page. Needs strace (Debian package strace).
#   bench/files_per_page.sh [BUILD_DIR] [N]
set -euo pipefail
build="${1:-build}"
n="${2:-20}"
command -v strace >/dev/null || { echo "files_per_page: strace is not installed" >&2; exit 2; }
# shellcheck source=bench/sample_root.sh
source "$(dirname "$0")/sample_root.sh" "$build"
# Files written just now are read again until their times can tell a later
# change from them (a fraction of a second); the steady state starts after.
sleep 1
cp "$samples/ramp24.bmp" "$work/"

page() {
  cat <<'DOC'
page
font 24 bold Arial
text 36 54 Resident fonts
font 12 CG Times
text 36 90 CG Times at 12 points
font 10 italic Univers
text 36 108 Univers italic at 10 points
font 12 Courier
text 36 126 Courier at 12 points
color #1060C0
pen 2 flat miter 4
polyline 72 172 216 172 216 244
polygon fill winding 72 300 216 300 144 400
path stroke alternate M 300 450 L 400 450 400 520 Z
color #000000
image ramp24.bmp 36 560
DOC
}

# Opens of one print of `pages` pages, and the files they named.
opens() {
  local pages=$1 doc="$work/p$1.vdoc"
  for ((i = 0; i < pages; i++)); do page; done >"$doc"
  strace -f -qq -e trace=open,openat,openat2,creat -o "$work/trace$pages" \
    "$varno" print --printer "$printer" --input "$doc" --output "$work/out.pcl" >/dev/null 2>&1
  grep -c -E '(open|openat|openat2|creat)\(' "$work/trace$pages"
}

# The first job stores what the printer's later jobs find (its
# configuration cache among them): it is not steady state.
opens 1 >/dev/null
a=$(opens "$n")
b=$(opens $((2 * n)))
awk -v a="$a" -v b="$b" -v n="$n" \
  'BEGIN{r = (b - a) / n; printf "files opened: %d for %d pages, %d for %d: %.2f a page (goal at most 5: %s)\n", a, n, b, 2 * n, r, r <= 5 ? "met" : "missed"}'
echo "most opened in the longer job (count, file):"
sed -n 's/.*open[a-z0-9]*([^"]*"\([^"]*\)".*/\1/p' "$work/trace$((2 * n))" | sed "s|$work|WORK|" | sort | uniq -c | sort -rn | head -8
