#!/usr/bin/env bash
# Peak memory of `varno print` against the length of the document: prints a
# document of text, paths and a small image a page at 1,000 and at 20,000
# pages on the sample printer and prints both peaks and their ratio (the
# goal: the long document within 1.5x of the short one).
# Usage: bash bench/doc_memory.sh [BUILD_DIR]   (needs GNU time, /usr/bin/time)
set -euo pipefail
# shellcheck source=bench/sample_root.sh
source "$(dirname "$0")/sample_root.sh" "${1:-build}"
cp "$samples/checks1.bmp" "$work/"

document() {  # PAGES FILE
    for ((i = 1; i <= $1; i++)); do
        printf 'page\nfont 12 CG Times\ntext 36 54 Page %d of a long document, one line of text\n' "$i"
        printf 'color #1060C0\npolyline 72 72 216 72 216 144\npolygon fill winding 72 300 216 300 144 400\n'
        printf 'image checks1.bmp 216 100\n'
    done >"$2"
}

peak() {  # PAGES: peak resident set of the print, in KiB
    document "$1" "$work/doc$1.vdoc"
    /usr/bin/time -f %M -o "$work/peak" "$varno" print --printer "$printer" \
        --input "$work/doc$1.vdoc" --output "$work/out$1.pcl" >/dev/null
    cat "$work/peak"
}

short=$(peak 1000)
long=$(peak 20000)
echo "peak memory, 1,000 pages: ${short} KiB"
echo "peak memory, 20,000 pages: ${long} KiB"
awk -v a="$long" -v b="$short" 'BEGIN { printf "ratio 20,000 / 1,000 pages: %.2fx (goal: at most 1.5x)\n", a / b }'
