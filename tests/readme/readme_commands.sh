#!/usr/bin/env bash
# Runs every command the README and the pages of docs/ show, in their order
# (the README first, then docs/*.md by name), as a user pastes them after the
# quick start: from a folder laid out as the source folder (its build/bin the
# built binaries), with HOME and so the machine root of the quick start in a
# fresh temporary folder. A command block is an indented block whose first
# word is a command. Blocks of document-script lines are not commands, and
# the blocks that show how to build, or how to view or send the output
# (they need a printer or a PCL interpreter), are shown, not run; a block
# that starts with any other word fails the test, so that no new block goes
# unrun. Fails at the first command that fails, naming its file and line;
# then the sample printer must still install and print. Last, the README's
# table of drawing calls must name every call `varno help documents` lists,
# and its examples, as one script, must print without a warning.
set -u
source_dir="$1"
bin_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build" "$work/home"
ln -s "$bin_dir" "$work/build/bin"
for d in samples platform records; do ln -s "$source_dir/$d" "$work/$d"; done
cd "$work"
export HOME="$work/home"
unset VARNO_ROOT

pages=("$source_dir/README.md")
for page in "$source_dir"/docs/*.md; do pages+=("$page"); done

# File, line number and text of each command line, in order; "!" lines name
# a block that is neither run, shown nor a script.
commands="$(awk '
  FNR == 1 { inblock = 0; name = FILENAME; sub(".*/", "", name); if (name != "README.md") name = "docs/" name }
  /^    [^ ]/ {
    line = substr($0, 5)
    if (!inblock) { inblock = 1; split(line, w, " ")
      runs = (w[1] ~ /^(varno|export|printf|cp|mkdir|sed|g\+\+)$/)
      shown = (w[1] ~ /^(bash|gpcl6|lp|nc)$/)
      script = (w[1] ~ /^(#|page|comment|color|pen|dash|line|polyline|polygon|path|font|text|clip|image|stretch|copybits|fill)$/)
      if (!runs && !shown && !script) print name "\t" FNR "\t!" line }
    if (runs) print name "\t" FNR "\t" line
    next
  }
  { inblock = 0 }' "${pages[@]}")"
count=0
while IFS=$'\t' read -r file number line; do
  [ -n "$line" ] || continue
  if [ "${line:0:1}" = "!" ]; then
    printf '%s line %s: a block that is neither a command this test runs nor a script: %s\n' \
      "$file" "$number" "${line:1}" >&2
    exit 1
  fi
  count=$((count + 1))
  # In this shell, so that the quick start's export holds for the rest.
  if ! eval "$line" >"$work/said" 2>&1 </dev/null; then
    printf '%s line %s failed: %s\n' "$file" "$number" "$line" >&2
    cat "$work/said" >&2
    exit 1
  fi
done <<< "$commands"
# The new-model recipe leaves the sample as it was: it installs and prints.
if ! { varno install --pdd build/bin/samples/VNCL9000.PDD &&
       varno print --printer "Varno ColorLaser 9000" --output after.pcl; } >"$work/said" 2>&1; then
  echo "the sample printer no longer installs and prints after the README's commands:" >&2
  cat "$work/said" >&2
  exit 1
fi
# The README always shows the quick start's commands and more.
if [ "$count" -lt 20 ]; then
  echo "only $count commands found in the README and docs/: the blocks were not read" >&2
  exit 1
fi

# The table of drawing calls: "| `NAME` | ARGUMENTS | `EXAMPLE` |".
table="$(awk -F'|' '/^\| `[a-z]+` \|/ {
  name = $2; gsub(/[ `]/, "", name); example = $(NF - 1); sub(/^ *`/, "", example); sub(/` *$/, "", example)
  print name "\t" example }' "$source_dir/README.md")"
listed="$(printf '%s\n' "$table" | cut -f1 | sort)"
known="$(varno help documents | awk '/^  [a-z]/ { print $1 }' | sort)"
if [ -z "$known" ] || [ "$listed" != "$known" ]; then
  echo "the README's table of drawing calls does not name the calls varno help documents lists:" >&2
  diff <(printf '%s\n' "$listed") <(printf '%s\n' "$known") >&2
  exit 1
fi
mkdir -p "$work/table"
for bmp in build/bin/samples/*.bmp; do ln -s "$work/$bmp" "$work/table/"; done
printf '%s\n' "$table" | cut -f2- > "$work/table/examples.vdoc"
if ! varno print --printer "Varno ColorLaser 9000" --input "$work/table/examples.vdoc" \
       --output "$work/table/examples.pcl" >"$work/said" 2>&1 || grep -q 'warning' "$work/said"; then
  echo "the examples of the README's table of drawing calls do not print cleanly:" >&2
  cat "$work/table/examples.vdoc" "$work/said" >&2
  exit 1
fi
echo "$count commands of the README and docs/ ran; the table's $(printf '%s\n' "$table" | wc -l) examples printed"
