#!/usr/bin/env bash
# Prints a papers file of N papers (default 500) for the sample printer's
# PDD (its "Include:"d VNCL9000.INC): the sample's Letter, A4, Custom and
# UserSize, then papers P00001... of sizes that vary over the range the
# printer takes, some with an orientation's own imageable area.
#   bench/papers_pdd.sh [N]
set -euo pipefail
n="${1:-500}"
awk -v n="$n" 'BEGIN{
  print "*PDD-VNO: " n " papers"
  print "*PageSize Letter/\"US Letter\": \"2\""
  print "*PaperDimension Letter: \"612 792\""
  print "*ImageableArea Letter: \"12 12 600 780\""
  print "*PageSize A4/A4: \"26\""
  print "*PaperDimension A4: \"595 842\""
  print "*ImageableArea A4: \"12 12 583 830\""
  print "*PageSize Custom/Custom Size: \"101\""
  print "*CustomPageSize Custom/Custom Size: \"216 360 612 1296\""
  print "*DefaultCustomPageSize: \"612 792\""
  print "*CustomPageMargins: \"12 12 12 12\""
  print "*PageSize UserSize/User Defined: \"101\""
  print "*PaperDimension UserSize: \"612 792\""
  print "*ImageableArea UserSize: \"12 12 600 780\""
  print "*CustomPageAlias: UserSize"
  for (i = 1; i <= n - 4; i++) {
    w = 200 + (i * 37) % 500; l = 300 + (i * 53) % 900
    printf "*PageSize P%05d/Paper %d: \"101\"\n", i, i
    printf "*PaperDimension P%05d: \"%d %d\"\n", i, w, l
    if (i % 7 == 0) {
      printf "*ImageableArea P%05d.port: \"12 12 %d %d\"\n", i, w - 12, l - 12
      printf "*ImageableArea P%05d.landscape: \"18 12 %d %d\"\n", i, l - 12, w - 18
    } else {
      printf "*ImageableArea P%05d: \"12 12 %d %d\"\n", i, w - 12, l - 12
    }
  }
}'
