#!/bin/bash
# Builds the compression libraries that Debian ships for Linux only, zstd and
# xz's liblzma, for 64-bit Windows from Debian's own source packages, as
# static libraries, into a prefix inside the build tree, where later builds
# find them again (zlib comes built from Debian: libz-mingw-w64-dev).
#   bash scripts/build-windows-compression.sh PREFIX
# Needs deb-src entries for Debian's archive (scripts/install-deps.sh
# windows-package adds them), dpkg-dev, cmake, ninja and the cross compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(realpath -m "$1")
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
work=$prefix-build
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

if [[ -f $prefix/lib/cmake/zstd/zstdConfig.cmake && -f $prefix/lib/cmake/liblzma/liblzma-config.cmake ]]; then
  exit 0
fi

# The source package unpacked as Debian builds it (its patches applied) into
# $work/NAME. Each version the archive lists is tried in turn: a mirror may
# hold the sources of some versions only.
unpack_source() {
  local package=$1 name=$2
  [[ -d $work/$name ]] && return 0
  mkdir -p "$work/download-$name"
  local version
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rVu); do
    rm -f "$work/download-$name"/*
    if (cd "$work/download-$name" && apt-get source --download-only "$package=$version" >/dev/null 2>&1); then
      dpkg-source -x "$work/download-$name"/*.dsc "$work/$name" >/dev/null
      return 0
    fi
  done
  echo "the source package $package could not be fetched: run scripts/install-deps.sh windows-package" >&2
  exit 1
}

echo "== zstd and liblzma for Windows, from Debian's source packages =="
unpack_source libzstd zstd
unpack_source xz-utils xz

cmake -S "$work/zstd/build/cmake" -B "$work/zstd-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF >/dev/null
cmake --build "$work/zstd-build" -j "$jobs" >/dev/null
cmake --install "$work/zstd-build" >/dev/null

cmake -S "$work/xz" -B "$work/xz-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$work/xz-build" -j "$jobs" --target liblzma >/dev/null
cmake --install "$work/xz-build" --component liblzma_Development >/dev/null
cmake --install "$work/xz-build" --component liblzma_Runtime >/dev/null
