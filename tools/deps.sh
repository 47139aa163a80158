#!/usr/bin/env bash
# Installs the Debian packages a build needs that the machine lacks (the
# build tools, the test libraries, FreeType, the free fonts the resident
# fonts' metrics are measured from and the TrueType and CFF fonts the
# soft-font tests print). Does nothing when all are there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libfreetype-dev
          fonts-urw-base35 fonts-liberation fonts-dejavu-core fonts-dejavu-extra
          fonts-freefont-ttf fonts-ipafont-gothic fonts-linuxlibertine)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
