# shellcheck shell=bash
# The Wine environment in which the Windows programs and their tests run: a
# virtual X server of its own and what the windows need of Wine's registry.
# Sourced by scripts/test-windows-cross.sh and tests/package-windows/, after
# WINEPREFIX is set:
#
#   source scripts/wine-environment.sh
#   trap stop_wine_environment EXIT
#   start_virtual_display 1920x1440x24   # exports DISPLAY
#   wine wineboot --init; wineserver -w
#   configure_wine_registry
#
# CARD_WINE_DISPLAY=N uses X display :N; otherwise Xvfb takes the first free one.
# Needs wine, xvfb, x11-utils (xwininfo), fonts-wine and fonts-noto-cjk.

wine_xvfb_pid=

# Now and then, on a busy machine, Wine fails to start a program at all: its
# loader ends with status 53 (the low byte of STATUS_DLL_NOT_FOUND, "could not
# load kernel32.dll") before the program ran a line. Every `wine` of a script
# that sources this file goes through here: such a start is tried again, twice
# at most, said on standard error and, where CARD_WINE_RESTART_LOG names a
# file, in a line added to it, which the run lists at its end
# (scripts/report-skips.sh). Any other status is the program's own and stands.
# Standard input is read by one start only: every caller gives /dev/null or
# nothing that a second start would miss.
wine() {
  local attempt status
  for attempt in 1 2 3; do
    status=0
    command wine "$@" || status=$?
    ((status == 53)) || return "$status"
    echo "wine-environment.sh: Wine did not start $1 (status 53, attempt $attempt)" >&2
    if [[ -n ${CARD_WINE_RESTART_LOG:-} ]]; then
      echo "$1 did not start (status 53, attempt $attempt; arguments: ${*:2})" >>"$CARD_WINE_RESTART_LOG"
    fi
  done
  return "$status"
}

stop_wine_environment() {
  wineserver -k 2>/dev/null || true
  if [[ -n $wine_xvfb_pid ]]; then
    kill "$wine_xvfb_pid" 2>/dev/null && wait "$wine_xvfb_pid" 2>/dev/null
  fi
  true
}

# A virtual X server for the windows, and DISPLAY set to it alone, so that Wine
# touches no other X server. 24-bit colour, so that grabs see the exact colours
# drawn. Xvfb writes the number it took to a descriptor: no race with another
# run looking for a free number at the same time.
start_virtual_display() { # SCREEN (WIDTHxHEIGHTxDEPTH)
  local screen=$1 numbers display=
  numbers=$(mktemp)
  if [[ -n ${CARD_WINE_DISPLAY:-} ]]; then
    Xvfb ":$CARD_WINE_DISPLAY" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
    wine_xvfb_pid=$!
    display=:$CARD_WINE_DISPLAY
  else
    local display_fd
    exec {display_fd}>"$numbers"
    Xvfb -displayfd "$display_fd" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
    wine_xvfb_pid=$!
    exec {display_fd}>&-
    for _ in $(seq 100); do
      [[ -s $numbers ]] && break
      sleep 0.1
    done
    display=:$(head -n 1 "$numbers")
  fi
  rm -f "$numbers"
  [[ $display != : ]] || { echo "Xvfb named no display" >&2; return 1; }
  export DISPLAY=$display
  for _ in $(seq 100); do
    xwininfo -root >/dev/null 2>&1 && break
    kill -0 "$wine_xvfb_pid" 2>/dev/null || { echo "Xvfb did not start on $DISPLAY" >&2; return 1; }
    sleep 0.1
  done
  xwininfo -root >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY did not answer" >&2; return 1; }
  echo "X display $DISPLAY"
}

# The file of an installed Noto CJK face, for Wine's font links.
noto_cjk_file() {
  local file
  file=$(fc-match -f '%{file}' "Noto Sans CJK SC:style=Regular")
  [[ $file == *NotoSansCJK* ]] || { echo "no Noto Sans CJK font: install fonts-noto-cjk" >&2; return 1; }
  basename "$file"
}

# What the windows need of Wine's registry:
# - no window manager runs, so Wine places and frames the windows itself
#   (Managed=N), as Windows does;
# - the windows' faces ("MS Sans Serif", and "Microsoft Sans Serif" above
#   96 DPI) have no Chinese characters; linked to Noto Sans CJK, the
#   writer's Chinese texts are drawn from it, as Windows links its own faces
#   to its CJK fonts.
configure_wine_registry() {
  local cjk link
  cjk=$(noto_cjk_file)
  link="$cjk,Noto Sans CJK SC"
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  for face in "MS Sans Serif" "Microsoft Sans Serif" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d "$link" /f >/dev/null
  done
  wineserver -w
}
