#!/usr/bin/env bash
# Renders every reference case and every speech item with yv_render and
# scores the renderings against the reference renderings with the
# references' own compare.py, at its default tolerances; the speech items'
# median log-spectral distance must also stay within the bound below (what
# this emulation reaches, so that a change that loses accuracy fails).
# Arguments: yv_render, the reference folder.
set -u
render=$1
reference=$2
# The median over the speech items of their median frame LSD, dB.
speech_lsd_bound=0.535
if [[ ! -f $reference/compare.py ]]; then
  echo "FAIL: no reference cases at '$reference'"
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/cases" "$dir/speech"
for set in cases speech; do
  from=$reference/cases
  [[ $set == speech ]] && from=$reference/speech/cases
  for vgm in "$from"/*.vgm; do
    name=$(basename "$vgm" .vgm)
    "$render" "$vgm" -o "$dir/$set/$name.wav" > /dev/null 2>&1 || { echo "FAIL: yv_render $vgm"; exit 1; }
  done
done
status=0
/usr/bin/python3 "$reference/compare.py" "$dir/cases" "$reference/reference" --quiet || status=1
/usr/bin/python3 "$reference/compare.py" "$dir/speech" "$reference/speech/reference" --quiet \
  --tsv "$dir/speech.tsv" || status=1
median=$(/usr/bin/python3 -c '
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
print("%.3f" % statistics.median(float(r["lsd_med"]) for r in rows))' "$dir/speech.tsv")
echo "speech items: median LSD $median dB (bound $speech_lsd_bound)"
/usr/bin/python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)' \
  "$median" "$speech_lsd_bound" || { echo "FAIL: speech median LSD $median dB over $speech_lsd_bound"; status=1; }
exit $status
