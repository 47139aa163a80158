# Sourced by the benchmark scripts with the build folder (default build):
# that build's varno on a machine root of its own in a temporary folder,
# removed at exit, with the sample printer installed. Sets varno, samples,
# work and printer.
varno="$(cd "${1:-build}" && pwd)/bin/varno"
samples="$(cd "${1:-build}" && pwd)/bin/samples"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VARNO_ROOT="$work/root"
printer="Varno ColorLaser 9000"
"$varno" install --pdd "$samples/VNCL9000.PDD" >/dev/null
