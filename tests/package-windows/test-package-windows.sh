#!/bin/bash
# The Windows programs as a Windows user gets them, built by
# scripts/package-windows.sh: the portable zip's contents, and the installer
# run silently under Wine on a virtual X server, in a Wine prefix made fresh
# for the test. After the install: the files, the Start-menu shortcuts, the
# entry in the list of installed programs; each program started through its
# shortcut until its window shows, drawn; then the uninstaller, as that entry names
# it, leaves nothing behind. A second install into a folder of the user's
# choice, installed over once more and refused while a program runs, is
# removed again without the user's own files in it.
#   bash tests/package-windows/test-package-windows.sh [build dir, default build-windows-package]
# CARD_WINE_DISPLAY=N runs Xvfb on display :N; otherwise Xvfb picks a free one.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "FAILED: $*" >&2; exit 1; }

build=$(realpath -m "${1:-build-windows-package}")
product="Tavrin and Quillon"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mmc-card-image'
programs=(tavrin quillon cardimage)

echo "-- build"
# The build's output goes on to standard error through the descriptor itself:
# `tee /dev/stderr` would open a log file behind it afresh and cut it short.
output=$(bash scripts/package-windows.sh "$build" | tee >(cat >&2) | tail -n 2)
zip=$(sed -n 1p <<<"$output")
installer=$(sed -n 2p <<<"$output")
[[ $zip == *.zip && -f $zip ]] || fail "scripts/package-windows.sh did not name the zip on its last line but one"
[[ $installer == *.exe && -f $installer ]] || fail "scripts/package-windows.sh did not name the installer on its last line"
version=$(sed -n 's/^project(MmcCardImage VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no project version in CMakeLists.txt"
echo "zip: $zip ($(stat -c %s "$zip") bytes)"
echo "installer: $installer ($(stat -c %s "$installer") bytes)"

scratch=$(mktemp -d)
export WINEPREFIX=$build/wine-package-test
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts while the prefix is made
# Each program that Wine did not start and that was started again, listed at
# the run's end (scripts/report-skips.sh).
export CARD_WINE_RESTART_LOG=$build/wine-restarts.txt
: >"$CARD_WINE_RESTART_LOG"
# shellcheck source=scripts/wine-environment.sh
source scripts/wine-environment.sh
cleanup() {
  stop_wine_environment
  rm -rf "$scratch"
}
trap cleanup EXIT

objdump_headers() { x86_64-w64-mingw32-objdump -p "$1"; }

# The pixel sizes in a program's icon group, ascending (0 in the group
# directory's width byte means 256).
icon_sizes() {
  wrestool -x --raw --type=14 "$1" | od -An -v -tu1 | tr -s ' ' '\n' | grep -v '^$' |
    awk 'NR > 6 && (NR - 7) % 14 == 0 { print ($1 == 0 ? 256 : $1) }' | sort -n | paste -sd ' '
}

# The version resource's product version is the project's.
has_product_version() {
  wrestool -x --raw --type=16 "$1" | tr -d '\0' >"$scratch/version-resource"
  grep -aqE "ProductVersion${version//./\\.}([^0-9.]|$)" "$scratch/version-resource"
}

echo "-- zip"
unzip -tq "$zip" >/dev/null || fail "the zip does not test clean"
top=$(basename "$zip" .zip)
diff -u <(printf '%s\n' "$top/" "$top/ReadMe.txt" "$top/cardimage.exe" "$top/quillon.exe" "$top/tavrin.exe") \
  <(unzip -Z1 "$zip" | sort) || fail "the zip's contents differ (- expected, + in the zip)"
unzip -q "$zip" -d "$scratch/zip"
unpacked=$scratch/zip/$top
# Windows' own subsystems, no DLL of the compiler's runtime (a bare Windows
# has none), and the manifest that asks for an administrator.
for program in "${programs[@]}"; do
  headers=$(objdump_headers "$unpacked/$program.exe")
  grep -q 'Magic.*020b' <<<"$headers" || fail "$program.exe is not a 64-bit (PE32+) program"
  case $program in
    cardimage) subsystem="Windows CUI" ;;
    *) subsystem="Windows GUI" ;;
  esac
  grep -q "Subsystem.*($subsystem)" <<<"$headers" || fail "$program.exe is not a $subsystem program"
  if grep -iE 'DLL Name: *(libstdc\+\+|libgcc|libwinpthread)' <<<"$headers"; then
    fail "$program.exe needs a DLL of the compiler's runtime"
  fi
  # The compression libraries are linked in as well.
  if grep -iE 'DLL Name: *(zlib|libz|libzstd|liblzma)' <<<"$headers"; then
    fail "$program.exe needs a DLL of a compression library"
  fi
done
# The icon that the shortcuts and the list of installed programs show is the
# program's own, at the shell's sizes up to Explorer's largest.
for program in tavrin quillon; do
  grep -aq 'requireAdministrator' "$unpacked/$program.exe" || fail "$program.exe has no manifest asking for an administrator"
  sizes=" $(icon_sizes "$unpacked/$program.exe") "
  for size in 16 32 48 256; do
    [[ $sizes == *" $size "* ]] || fail "$program.exe's icon has no $size-pixel image (it has:$sizes)"
  done
  has_product_version "$unpacked/$program.exe" || fail "$program.exe's version resource does not say $version"
done
readme=$unpacked/ReadMe.txt
if grep -q $'[^\r]$' "$readme" || grep -q '^$' "$readme"; then
  fail "ReadMe.txt has a line that does not end in CR LF"
fi
tr -d '\r' <"$readme" >"$scratch/readme"
for text in "Tavrin and Quillon $version" "administrator" "tavrin.exe" "quillon.exe" "Start menu" "WHOLE card"; do
  grep -qF "$text" "$scratch/readme" || fail "ReadMe.txt does not say \"$text\""
done

echo "-- installer"
headers=$(objdump_headers "$installer")
grep -q 'Magic.*020b' <<<"$headers" || fail "the installer is not a 64-bit program (only those run on a 64-bit-only Wine)"
has_product_version "$installer" || fail "the installer's version resource does not say $version"

echo "-- Wine prefix and X server"
start_virtual_display 1280x1024x24
rm -rf "$WINEPREFIX"
wine wineboot --init >/dev/null 2>&1
wineserver -w
configure_wine_registry

c_drive=$WINEPREFIX/drive_c
start_menu=$c_drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs

# The uninstall entry's values, one "name<TAB>type<TAB>data" a line; nothing
# when there is no entry.
uninstall_entry() {
  { wine reg query "$uninstall_key" 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/^    \([A-Za-z]*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p' | sort
}

# Every file under a folder, relative to it.
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

# The silent installer returns when it is done; the uninstaller copies itself
# away and returns at once, so each step waits for Wine to go quiet.
run_silently() { wine "$@" </dev/null >/dev/null 2>&1 || fail "$* failed"; wineserver -w; }

# The window titled $2 of program $1 shows on the X server.
wait_for_window() {
  local program=$1 title=$2 id
  for _ in $(seq 300); do
    id=$(xwininfo -root -tree | awk -v name="\"$title\": (\"$program.exe\"" 'index($0, name) && id == "" { id = $1 } END { print id }')
    if [[ -n $id && $(xwininfo -id "$id") == *"Map State: IsViewable"* ]]; then
      window_drawn "$program" "$id"
      return 0
    fi
    sleep 0.1
  done
  xwininfo -root -tree >&2
  fail "no window \"$title\" of $program.exe showed"
}

# The window shows its controls, not an empty frame: below the title bar, a
# grab of it (kept in the build folder) has the many colours of drawn text and
# controls (an empty client area and the frame's edges have a handful).
window_drawn() {
  local program=$1 id=$2 grab=$grabs/$1.png colours
  for _ in $(seq 50); do
    timeout 30 import -window "$id" "png:$grab" 2>/dev/null || fail "no grab of the window of $program.exe"
    colours=$(convert "$grab" -gravity south -crop 100%x70%+0+0 +repage -format '%k' info:)
    ((colours >= 16)) && return 0
    sleep 0.1
  done
  fail "the window of $program.exe shows $colours colours: nothing is drawn in it (see $grab)"
}

window_gone() {
  local program=$1
  for _ in $(seq 100); do
    [[ $(xwininfo -root -tree) == *"(\"$program.exe\""* ]] || return 0
    sleep 0.1
  done
  fail "$program.exe did not close its window"
}

# The path inside a quoted command line ("C:\...\uninstall.exe" /S), and the rest.
command_program() { sed -n 's/^"\([^"]*\)".*$/\1/p' <<<"$1"; }
command_arguments() { sed -n 's/^"[^"]*" *//p' <<<"$1"; }

echo "-- silent install"
run_silently "$installer" /S
install_dir=$c_drive/Program\ Files/$product
install_dir_windows="C:\\Program Files\\$product"
[[ -d $install_dir ]] || fail "nothing was installed in $install_dir_windows"
[[ ! -e "$c_drive/Program Files (x86)/$product" ]] || fail "a 32-bit Program Files folder was used"

echo "-- installed files"
diff -u <(printf '%s\n' ReadMe.txt cardimage.exe quillon.exe tavrin.exe uninstall.exe) <(files_under "$install_dir") ||
  fail "the installed files differ (- expected, + installed)"
for file in "${programs[@]/%/.exe}" ReadMe.txt; do
  cmp "$unpacked/$file" "$install_dir/$file" || fail "the installed $file differs from the zip's"
done
headers=$(objdump_headers "$install_dir/uninstall.exe")
grep -q 'Magic.*020b' <<<"$headers" || fail "the uninstaller is not a 64-bit program"

echo "-- Start menu"
for program in Tavrin Quillon; do
  link=$start_menu/$program.lnk
  [[ -f $link ]] || fail "no Start-menu shortcut $program.lnk for all users"
  exe="$install_dir_windows\\${program,,}.exe"
  # The target (in the link's ANSI part), and the program's own icon and the
  # description (UTF-16 strings).
  grep -qxF "$exe" <(x86_64-w64-mingw32-strings -a "$link") || fail "$program.lnk does not start $exe"
  x86_64-w64-mingw32-strings -a -el "$link" >"$scratch/link-texts"
  grep -qF "$exe" "$scratch/link-texts" || fail "$program.lnk does not take its icon from $exe"
  grep -q "MMC card" "$scratch/link-texts" || fail "$program.lnk has no description"
done

echo "-- list of installed programs"
size_kib=$(stat -c %s "$install_dir"/* | awk '{ bytes += $1 } END { print int(bytes / 1024) }')
entry=$(uninstall_entry)
[[ -n $entry ]] || fail "no entry $uninstall_key"
printf '%s\n' "$entry"
expected_entry() {
  local dir=$1
  printf '%s\t%s\t%s\n' \
    DisplayName REG_SZ "$product" \
    DisplayVersion REG_SZ "$version" \
    Publisher REG_SZ "Tavrin and Quillon maintainers" \
    DisplayIcon REG_SZ "$dir\\tavrin.exe,0" \
    InstallLocation REG_SZ "$dir" \
    UninstallString REG_SZ "\"$dir\\uninstall.exe\"" \
    QuietUninstallString REG_SZ "\"$dir\\uninstall.exe\" /S" \
    NoModify REG_DWORD 0x1 \
    NoRepair REG_DWORD 0x1 | sort
}
diff -u <(expected_entry "$install_dir_windows") <(grep -v '^EstimatedSize' <<<"$entry") ||
  fail "the uninstall entry differs (- expected, + in the registry)"
estimated=$(awk -F'\t' '$1 == "EstimatedSize" && $2 == "REG_DWORD" { print $3 }' <<<"$entry")
[[ -n $estimated ]] || fail "the uninstall entry has no EstimatedSize DWORD"
(( estimated >= size_kib - 4 && estimated <= size_kib + 4 )) ||
  fail "EstimatedSize is $((estimated)) KiB, the installed files take $size_kib KiB"

echo "-- the programs start from their shortcuts"
grabs=$build/package-windows-test
rm -rf "$grabs"
mkdir -p "$grabs"
for program in tavrin quillon; do
  case $program in
    tavrin) title="Tavrin V 0.9" ;;
    quillon) title="QuillonV 0.9" ;;
  esac
  wine start "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\${program^}.lnk" </dev/null >/dev/null 2>&1 ||
    fail "the shortcut ${program^}.lnk did not start"
  wait_for_window "$program" "$title"
  echo "$title shows, drawn ($grabs/$program.png)"
  # Closed as a user closes it: WM_CLOSE to its window.
  wine taskkill /IM "$program.exe" >/dev/null 2>&1 || fail "taskkill found no $program.exe"
  window_gone "$program"
done
help=$(wine "$install_dir_windows\\cardimage.exe" --help 2>&1 </dev/null | tr -d '\r') ||
  fail "the installed cardimage.exe --help failed"
grep -q 'dump' <<<"$help" || fail "the installed cardimage.exe --help tells nothing of dump: $help"

echo "-- the installed cardimage.exe packs images the tools unpack, and unpacks them again"
packing=$c_drive/packing
mkdir -p "$packing"
{ head -c $((300 * 512)) /dev/urandom; head -c $((300 * 512)) /dev/zero; } > "$packing/card.raw"
for format in zstd xz gzip; do
  wine "$install_dir_windows\\cardimage.exe" from-raw "--$format" 'C:\packing\card.raw' "C:\\packing\\card.$format" \
    </dev/null >/dev/null 2>&1 || fail "cardimage.exe from-raw --$format failed"
  "$format" -d -c < "$packing/card.$format" | tail -c +9 | cmp -s - "$packing/card.raw" ||
    fail "$format does not unpack cardimage.exe's image into the raw image behind a header"
  wine "$install_dir_windows\\cardimage.exe" to-raw "C:\\packing\\card.$format" 'C:\packing\back.raw' \
    </dev/null >/dev/null 2>&1 || fail "cardimage.exe to-raw of its own $format image failed"
  cmp -s "$packing/back.raw" "$packing/card.raw" || fail "cardimage.exe to-raw of its $format image differs"
done
rm -rf "$packing"

echo "-- silent uninstall, as the list of installed programs runs it"
quiet=$(awk -F'\t' '$1 == "QuietUninstallString" { print $3 }' <<<"$entry")
mapfile -t arguments < <(command_arguments "$quiet" | tr ' ' '\n' | grep -v '^$')
run_silently "$(command_program "$quiet")" "${arguments[@]}"
[[ ! -e $install_dir ]] || { files_under "$install_dir" >&2; fail "$install_dir_windows is left after the uninstall"; }
for program in Tavrin Quillon; do
  [[ ! -e $start_menu/$program.lnk ]] || fail "$program.lnk is left after the uninstall"
done
[[ -z $(uninstall_entry) ]] || fail "the uninstall entry is left after the uninstall"

echo "-- install into a chosen folder, again over it, refused while a program runs"
# Without a blank: Wine would quote the argument, and the installer takes /D=
# (and the uninstaller _?=) only unquoted, as the last argument.
chosen_windows='C:\CardTools'
chosen=$c_drive/CardTools
run_silently "$installer" /S "/D=$chosen_windows"
[[ -f $chosen/tavrin.exe && ! -e $install_dir ]] || fail "the install did not go into $chosen_windows alone"
# A second install goes where the first went.
run_silently "$installer" /S
[[ ! -e $install_dir ]] || fail "a second install went into $install_dir_windows, not where the first went"
diff -u <(printf '%s\n' ReadMe.txt cardimage.exe quillon.exe tavrin.exe uninstall.exe) <(files_under "$chosen") ||
  fail "the files after the second install differ (- expected, + installed)"
diff -u <(expected_entry "$chosen_windows") <(uninstall_entry | grep -v '^EstimatedSize') ||
  fail "the uninstall entry of the chosen folder differs (- expected, + in the registry)"
# While Quillon runs, neither the installer nor the uninstaller (run in place,
# so that its exit code shows) touches anything.
wine start "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon.lnk" </dev/null >/dev/null 2>&1 ||
  fail "the shortcut Quillon.lnk did not start"
wait_for_window quillon "QuillonV 0.9"
files_before=$(cd "$chosen" && sha256sum -- *)
refused_while_quillon_runs() {
  local status=0
  wine "$@" </dev/null >/dev/null 2>&1 || status=$?
  ((status == 2)) || fail "$* ended with $status while Quillon runs, not 2 (refused)"
}
refused_while_quillon_runs "$installer" /S
refused_while_quillon_runs "$chosen_windows\\uninstall.exe" /S "_?=$chosen_windows"
[[ $(cd "$chosen" && sha256sum -- *) == "$files_before" ]] || fail "the install folder changed while Quillon ran"
[[ -n $(uninstall_entry) && -f $start_menu/Quillon.lnk ]] || fail "the entry or a shortcut went while Quillon ran"
wine taskkill /IM quillon.exe >/dev/null 2>&1 || fail "taskkill found no quillon.exe"
window_gone quillon

echo "-- uninstall with a user's file in the folder"
head -c 4096 /dev/urandom >"$chosen/card.Kelpt"
cp "$chosen/card.Kelpt" "$scratch/card.Kelpt"
run_silently "$chosen_windows\\uninstall.exe" /S
diff -u <(echo card.Kelpt) <(files_under "$chosen") || fail "the uninstall took the user's file or left its own (- expected, + left)"
cmp "$scratch/card.Kelpt" "$chosen/card.Kelpt" || fail "the user's file changed in the uninstall"
[[ -z $(uninstall_entry) && ! -e $start_menu/Tavrin.lnk ]] || fail "the second uninstall left its entry or a shortcut"

echo "Windows package test passed"
