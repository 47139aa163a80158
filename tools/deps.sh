#!/usr/bin/env bash
# Installs the Debian packages a build needs that the machine lacks (the
# build tools, the test libraries, FreeType, the free fonts the resident
# fonts' metrics are measured from and the TrueType and CFF fonts the
# soft-font tests print). Does nothing when all are there. Runs
# apt-get as root, through sudo for another user; without sudo it names the
# packages and the command to run as root. Debian 12 (bookworm) and its
# packages are what the build is made and tested on.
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
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      # Not root and no sudo here: say what to run instead of failing on a
      # missing command.
      echo "tools/deps.sh: these packages are missing and this user cannot install them (not root, no sudo):" >&2
      echo "  ${missing[*]}" >&2
      echo "as root, run:  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
