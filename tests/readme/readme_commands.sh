#!/usr/bin/env bash
# Runs every command the README shows, in its order, as a user pastes them
# after the quick start: from a folder laid out as the source folder (its
# build/bin the built binaries), with HOME and so the machine root of the
# quick start in a fresh temporary folder. A command block is an indented
# block of the README whose first word is a command; the build scripts'
# block (bash tools/...) and the document scripts' blocks are not commands.
# Fails at the first command that fails, naming its README line; then the
# sample printer must still install and print.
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

# README line number and text of each command line, in order.
commands="$(awk '
  /^    [^ ]/ {
    line = substr($0, 5)
    if (!inblock) { inblock = 1; split(line, w, " ")
      runs = (w[1] ~ /^(varno|export|printf|cp|mkdir|sed|g\+\+)$/) }
    if (runs) print NR "\t" line
    next
  }
  { inblock = 0 }' "$source_dir/README.md")"
count=0
while IFS=$'\t' read -r number line; do
  [ -n "$line" ] || continue
  count=$((count + 1))
  # In this shell, so that the quick start's export holds for the rest.
  if ! eval "$line" >"$work/said" 2>&1 </dev/null; then
    printf 'README line %s failed: %s\n' "$number" "$line" >&2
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
if [ "$count" -lt 10 ]; then
  echo "only $count README commands found: the blocks were not read" >&2
  exit 1
fi
echo "$count README commands ran"
