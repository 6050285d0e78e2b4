#!/usr/bin/env bash
# The main job, from nothing: install what is missing, build, and make the
# chip say a sentence with the whole-way command (the first use makes the tone
# recording and the table in the user's data folder; later runs reuse them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build=$root/build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

# A sentence spoken by espeak-ng, through pitch tracking, conversion, the
# chip preview, VGM export, quality figures and a picture, into out/.
"$build/apps/yv/yv" speak -o "$root/out" --text "The quick brown fox jumps over the lazy dog."
