#!/bin/bash
# The Debian package as a user meets it: built by scripts/package.sh,
# installed with apt-get (without recommendations, so that its dependencies
# alone must carry it), its files where desktops look for them, its desktop
# entries and metainfo valid, each program started from its menu entry by an
# ordinary user with its window shown on an X server, and nothing of it left
# after a purge.
#   bash tests/package/test-package.sh [build dir, default build-package]
# It installs into this machine, so it needs root; elsewhere it skips with its
# reason (CARD_REQUIRE_DEVICE_TESTS=1 turns that skip into a failure).
set -euo pipefail
cd "$(dirname "$0")/../.."

package=mmc-card-image
here=tests/package

if ((EUID != 0)); then
  echo "SKIPPED: the package test installs into this machine and needs root" >&2
  [[ ${CARD_REQUIRE_DEVICE_TESTS:-} == 1 ]] && exit 1
  exit 0
fi

fail() { echo "FAILED: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; }

# Never take away a copy that someone installed to use.
installed && fail "$package is installed on this machine; remove it before the test"

expected_files() {
  local program size
  for program in tavrin quillon; do
    echo "/usr/bin/$program"
    echo "/usr/share/applications/$program.desktop"
    echo "/usr/share/metainfo/$program.metainfo.xml"
    for size in 16 24 32 48 64 128 256; do
      echo "/usr/share/icons/hicolor/${size}x${size}/apps/$program.png"
    done
  done
  echo "/usr/share/doc/$package/examples/49-mmc-card-removable-disks.rules"
  echo "/usr/bin/cardimage"
  echo "/usr/share/man/man1/cardimage.1.gz"
  echo "/usr/share/bash-completion/completions/cardimage"
  echo "/usr/share/mime/packages/mmc-card-image.xml"
}

# What the package owns that is not a folder.
package_files() {
  local path
  dpkg-query -L "$package" | while read -r path; do
    [[ -d $path && ! -L $path ]] || echo "$path"
  done
}

echo "-- build"
deb=$(bash scripts/package.sh "${1:-build-package}" | tail -n 1)
[[ -f $deb ]] || fail "scripts/package.sh did not name a package on its last line"
echo "package: $deb"

echo "-- dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
for dependency in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libzstd1 liblzma5 zlib1g fonts-liberation fonts-noto-cjk; do
  [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency"
done
[[ ", $recommends," == *", udisks2"[\ ,]* ]] || fail "Recommends lacks udisks2"

purge() {
  if dpkg-query -W "$package" >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 "$package" >/dev/null
  fi
}
trap purge EXIT

echo "-- install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
installed || fail "$package is not installed after apt-get install"

echo "-- installed files"
diff -u <(expected_files | sort) <(package_files | sort) || fail "the installed files differ from the expected list (- expected, + installed)"
for program in tavrin quillon cardimage; do
  [[ -x /usr/bin/$program ]] || fail "/usr/bin/$program is not executable"
done

echo "-- cardimage"
# As an ordinary user: the installed program runs with the installed
# libraries alone, and its manual page reads.
terminal_dir=$(mktemp -d)
chmod 755 "$terminal_dir"
head -c 2048 /dev/urandom > "$terminal_dir/card.raw"
chown -R nobody "$terminal_dir"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
as_nobody cardimage from-raw "$terminal_dir/card.raw" "$terminal_dir/card.Kelpt" >/dev/null
[[ $(as_nobody cardimage info --json "$terminal_dir/card.Kelpt") == *'"blocks": 4,'*'"complete": true'* ]] ||
  fail "cardimage info does not read the image that cardimage from-raw made"
as_nobody cardimage list >/dev/null 2>&1 || fail "cardimage list failed"
rm -rf "$terminal_dir"
if command -v man >/dev/null; then
  man -l /usr/share/man/man1/cardimage.1.gz >/dev/null 2>&1 || fail "the manual page of cardimage does not format"
fi
# The installed completion, sourced as bash-completion sources it: it sets
# the completion of cardimage, and `cardimage w` completes to write.
completion=/usr/share/bash-completion/completions/cardimage
[[ $(bash -c "source $completion && complete -p cardimage") == "complete -F _cardimage cardimage" ]] ||
  fail "sourcing $completion sets no completion for cardimage"
[[ $(bash -c "source $completion && COMP_WORDS=(cardimage w) COMP_CWORD=1 && _cardimage && echo \"\${COMPREPLY[*]}\"") == write ]] ||
  fail "the completion of 'cardimage w' is not write"
if command -v update-mime-database >/dev/null; then
  # shared-mime-info's trigger has taken the type into its database.
  [[ -f /usr/share/mime/application/x-mmc-card-image.xml ]] || fail "the card image MIME type is not in the database"
fi

echo "-- validators"
desktop-file-validate /usr/share/applications/{tavrin,quillon}.desktop
# The ids are the programs' plain names, as their desktop entries and commands
# are: the project has no domain of its own to build a reverse-DNS id from.
# Every other finding still fails.
rdns_override=--override=cid-desktopapp-is-not-rdns=info
appstreamcli validate --no-net "$rdns_override" /usr/share/metainfo/{tavrin,quillon}.metainfo.xml
# The metainfo together with the entries and icons it refers to, in the
# package's own tree (the machine's tree holds other packages' metainfo too).
tree=$(mktemp -d)
dpkg-deb -x "$deb" "$tree"
appstreamcli validate-tree --no-net "$rdns_override" "$tree"
rm -rf "$tree"

echo "-- start from the menu entries"
unset QT_QPA_PLATFORM   # the menu starts them on the desktop, not offscreen
xvfb-run -a -s "-ac -screen 0 1280x1024x24" \
  bash "$here/show-window.sh" /usr/share/applications/tavrin.desktop "Tavrin V 0.9"
xvfb-run -a -s "-ac -screen 0 1280x1024x24" \
  bash "$here/show-window.sh" /usr/share/applications/quillon.desktop "QuillonV 0.9"

echo "-- purge"
mapfile -t owned < <(package_files)
purge
dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after the purge"
for path in "${owned[@]}" "/usr/share/doc/$package"; do
  [[ ! -e $path && ! -L $path ]] || fail "$path is left after the purge"
done
trap - EXIT
echo "package test passed"
