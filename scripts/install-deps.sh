#!/bin/bash
# Installs the Debian 12 packages that building, running and testing need.
# Run as root; does nothing when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev
  fonts-noto-cjk            # the writer's Chinese texts
  fonts-liberation          # a sans serif of about MS Sans Serif's width
  util-linux                # losetup for the device tests
  fuse3 libfuse3-dev        # the device tests' faulty files and cards (a FUSE file server)
  xvfb xauth                # window benchmarks under a real X server
  g++-mingw-w64-x86-64-posix wine wine64   # the Windows backend, cross-built and tested under Wine
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
