#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Does nothing when all of them are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config lld clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev libgl-dev fonts-ipafont-gothic xvfb xauth xdotool openbox imagemagick
  libsndfile1-dev libsoxr-dev libaubio-dev zlib1g-dev
  espeak-ng sox sptk python3 python3-matplotlib python3-numpy
  pocketsphinx pocketsphinx-en-us python3-pocketsphinx
  flite festival festvox-kallpc16k festvox-kdlpc16k klettres-data
  qemu-user parallel
  pasmo openmsx cbios openmsx-data
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
