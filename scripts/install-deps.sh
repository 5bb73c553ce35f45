#!/bin/bash
# Installs the Debian 12 packages that one use of this tree needs:
#   bash scripts/install-deps.sh run       building and running the programs (scripts/start.sh)
#   bash scripts/install-deps.sh package   that, and making the Debian package (scripts/package.sh)
#   bash scripts/install-deps.sh windows-package   the Windows programs' zip and installer, cross-built (scripts/package-windows.sh)
#   bash scripts/install-deps.sh test      all of it, and every test (scripts/test.sh)
# Does nothing when everything is already there. Installing needs root: run as
# root, or as a user who may use sudo.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libxxhash-dev             # the writer's digests of what it wrote, compiled in (no run-time library)
  fonts-noto-cjk            # the writer's Chinese texts
  fonts-liberation          # a sans serif of about MS Sans Serif's width
  libcli11-dev              # cardimage's command line (header-only)
  libzstd-dev liblzma-dev zlib1g-dev   # compressed card images (zstd, xz, gzip), decoded as they are read
  libssl-dev                # SHA-256 of images (.sha256) from OpenSSL's libcrypto
)
package_packages=(
  dpkg-dev                  # dpkg-shlibdeps works out the package's library dependencies
)
windows_package_packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix   # the cross compiler; its runtime is linked into the programs
  libxxhash-dev libcli11-dev   # header-only, taken from the build machine into the cross build
  imagemagick icoutils      # each program's multi-size .ico, drawn from its XPM drawing at build time
  zip                       # the portable zip
  nsis                      # makensis and its 64-bit Unicode stubs: the installer
  libz-mingw-w64-dev        # zlib for Windows (gzip images); zstd and liblzma are built from Debian's sources
  dpkg-dev                  # dpkg-source unpacks those sources (scripts/build-windows-compression.sh)
)
test_packages=(
  libgtest-dev libgmock-dev
  util-linux                # losetup for the device tests
  fuse3 libfuse3-dev        # the device tests' faulty files and cards (a FUSE file server)
  e2fsprogs fdisk           # file systems and partition tables on the device tests' loop cards
  ntfs-3g                   # an NTFS folder through FUSE: a file system without unnamed files (the dump's hidden files)
  xvfb xauth                # window benchmarks and the installed programs' start under a real X server
  x11-utils                 # xwininfo: the installed programs' windows are there
  unzip                     # the Windows zip's contents
  g++-mingw-w64-x86-64-posix wine wine64   # the Windows backend, cross-built and tested under Wine
  python3                   # the known bytes of the loop-device card behind Wine's drive E:
  strace                    # the requests that reach the loop-device card behind Wine's drive E:
  imagemagick icoutils      # the Windows programs' icons, drawn from the XPM drawings and packed by icotool
  fonts-wine                # Wine's own MS Sans Serif, Tahoma and Marlett, which the Win32 windows' tests draw with
  dbus policykit-1 udisks2 libglib2.0-bin   # the UDisks2 tests run their own system bus, polkitd and udisksd, driven by gdbus
  desktop-file-utils appstream   # validators for the installed desktop entries and metainfo
  nodejs                    # runs the example polkit rule (JavaScript) in its test
  zstd xz-utils gzip        # the compressed images' fixtures, packed by the formats' own tools
  bzip2 lz4 zip tar 7zip    # packings cardimage does not unpack, named from fixtures their own tools make
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${windows_package_packages[@]}" "${test_packages[@]}") ;;
  windows-package) packages=("${windows_package_packages[@]}") ;;
  *) echo "usage: $0 run|package|windows-package|test" >&2; exit 2 ;;
esac

# The Windows build compiles zstd and liblzma from Debian's source packages:
# apt needs the archive's deb-src entries, added beside its deb entries.
add_source_entries() {
  local sources=/etc/apt/sources.list.d/card-sources.sources
  [[ -f $sources ]] && return 0
  local entries
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    entries=$(sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources)
  else
    entries=$(sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list)
    sources=/etc/apt/sources.list.d/card-sources.list
  fi
  "${as_root[@]}" tee "$sources" >/dev/null <<<"$entries"
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
needs_sources=0
case "${1:-}" in
  test|windows-package)
    [[ -f /etc/apt/sources.list.d/card-sources.sources || -f /etc/apt/sources.list.d/card-sources.list ]] || needs_sources=1 ;;
esac
((${#missing[@]} || needs_sources)) || exit 0

as_root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "installing packages and package sources needs root: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
((needs_sources)) && add_source_entries
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
((${#missing[@]})) || exit 0
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
