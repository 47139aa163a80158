#!/usr/bin/env bash
# CPU time of printing a full-page image against netpbm's converters fed the
# same pixels: a 600-dpi Letter page (5,100 x 6,600) as a 24-bit photo-like
# image drawn at its own size (`image`) against ppmtolj, and as a 1-bit page
# of text-like strokes drawn at its own size (`copybits`) and stretched to the
# printable area (`stretch`) against pbmtolj. Each figure is the median of
# PAIRS runs (default 5) of CPU seconds (user + system), the two programs run
# side by side in turn, and is printed with its ratio and goal: the photo at
# most 1x ppmtolj, each 1-bit page at most 0.6x pbmtolj.
#   bench/image_cpu.sh [BUILD_DIR] [PAIRS]
# Without netpbm (Debian package netpbm) only varno's figures print.
set -euo pipefail
# shellcheck source=bench/sample_root.sh
source "$(dirname "$0")/sample_root.sh" "${1:-build}"
pairs="${2:-5}"

# The images: BMP files for varno, PPM and PBM files of the same pixels.
python3 - "$work" <<'EOF'
import struct, sys
w, h = 5100, 6600
out = sys.argv[1]

def bmp_head(bits, stride, palette=b""):
    off = 14 + 40 + len(palette)
    return (b"BM" + struct.pack("<IHHI", off + stride * h, 0, 0, off) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, stride * h, 23622, 23622,
                        len(palette) // 4, 0) + palette)

# Photo-like: smooth ramps with fine detail, each row its own.
ramp = bytes((x // 20 + (x * 7) % 5) & 255 for x in range(3 * w + 256))
def rgb_row(y):
    return ramp[y % 251: y % 251 + 3 * w]
with open(out + "/photo.ppm", "wb") as ppm, open(out + "/photo.bmp", "wb") as bmp:
    ppm.write(b"P6\n%d %d\n255\n" % (w, h))
    stride = 3 * w
    bmp.write(bmp_head(24, stride))
    rows = [rgb_row(y) for y in range(h)]
    for y in range(h):
        ppm.write(rows[y])
    for y in reversed(range(h)):
        r = rows[y]
        # Stored blue, green, red.
        b = bytearray(r)
        b[0::3], b[2::3] = r[2::3], r[0::3]
        bmp.write(b)

# Text-like: lines of short black strokes on white, 1 is black in PBM.
pbm_stride = (w + 7) // 8
bmp_stride = (pbm_stride + 3) // 4 * 4
def bit_row(y):
    if y % 100 >= 60:
        return bytes(pbm_stride)
    line = bytearray(pbm_stride)
    for b in range(pbm_stride):
        if (b * 13 + y // 100 * 7) % 11 < 7 and (b + (y % 100) // 8) % 9 != 0:
            line[b] = 0x3C if (y % 100) % 7 else 0xFF
    return bytes(line)
rows = [bit_row(y) for y in range(h)]
with open(out + "/text.pbm", "wb") as pbm, open(out + "/text.bmp", "wb") as bmp:
    pbm.write(b"P4\n%d %d\n" % (w, h))
    for r in rows:
        pbm.write(r)
    # Index 0 white, 1 black: the same bits as the PBM.
    bmp.write(bmp_head(1, bmp_stride, struct.pack("<II", 0xFFFFFF, 0)))
    pad = bytes(bmp_stride - pbm_stride)
    for y in reversed(range(h)):
        bmp.write(rows[y] + pad)
EOF

printf 'page\nimage photo.bmp 0 0\n' >"$work/photo.vdoc"
printf 'page\ncopybits text.bmp 0 0\n' >"$work/copy.vdoc"
# The printable area of the sample's Letter page: 4,800 x 6,240 dots.
printf 'page\nstretch text.bmp 0 0 576 748.8\n' >"$work/stretch.vdoc"
printf 'page\n' >"$work/blank.vdoc"

# CPU seconds (user + system) of one command, its output to $work/out.
cpu() {
  { TIMEFORMAT='%3U %3S'; time "$@" >"$work/out" 2>"$work/err"; } 2>&1 | awk '{print $1 + $2}'
}
varno_run() { "$varno" print --printer "$printer" --input "$work/$1.vdoc" --output "$work/$1.pcl"; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

have_netpbm=1
command -v ppmtolj >/dev/null && command -v pbmtolj >/dev/null || have_netpbm=0

# bench NAME VDOC GOAL [REFERENCE COMMAND...]
bench() {
  local name="$1" doc="$2" goal="$3"
  shift 3
  local ours="" theirs=""
  for ((i = 0; i < pairs; i++)); do
    ours+="$(cpu varno_run "$doc")"$'\n'
    if [ "$have_netpbm" = 1 ]; then theirs+="$(cpu "$@")"$'\n'; fi
  done
  ours=$(printf '%s' "$ours" | median)
  if [ "$have_netpbm" = 0 ]; then
    printf '%-34s varno %6.3f s (netpbm not installed: no ratio)\n' "$name" "$ours"
    return
  fi
  theirs=$(printf '%s' "$theirs" | median)
  awk -v n="$name" -v a="$ours" -v b="$theirs" -v g="$goal" -v ref="$1" 'BEGIN {
    r = a / (b > 0 ? b : 0.001)
    printf "%-34s varno %6.3f s  %s %6.3f s  ratio %.2fx (goal at most %.1fx: %s)\n",
           n, a, ref, b, r, g, r <= g ? "met" : "missed" }'
}

# The fixed cost of a job, which each figure below includes.
blank=""
for ((i = 0; i < pairs; i++)); do blank+="$(cpu varno_run blank)"$'\n'; done
printf '%-34s varno %6.3f s (the fixed cost of a job, in each figure below)\n' "blank page" \
  "$(printf '%s' "$blank" | median)"
bench "24-bit page, image" photo 1 ppmtolj -resolution 600 "$work/photo.ppm"
bench "1-bit page, copybits" copy 0.6 pbmtolj -resolution 600 "$work/text.pbm"
bench "1-bit page stretched to printable" stretch 0.6 pbmtolj -resolution 600 "$work/text.pbm"
