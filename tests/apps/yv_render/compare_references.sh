#!/usr/bin/env bash
# Renders every reference case with yv_render and scores the renderings
# against the reference renderings with the references' own compare.py, at
# its default tolerances. Arguments: yv_render, the reference folder.
set -u
render=$1
reference=$2
if [[ ! -f $reference/compare.py ]]; then
  echo "FAIL: no reference cases at '$reference'"
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for vgm in "$reference"/cases/*.vgm; do
  name=$(basename "$vgm" .vgm)
  "$render" "$vgm" -o "$dir/$name.wav" > /dev/null || { echo "FAIL: yv_render $vgm"; exit 1; }
done
exec /usr/bin/python3 "$reference/compare.py" "$dir" "$reference/reference" --quiet
