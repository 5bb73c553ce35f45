#!/bin/bash
# The Windows icons hold the drawing at every size, each pixel a copy of one
# drawing pixel: no colour appears that the drawing has not, and the sizes
# that are whole multiples of the drawing come back to it when sampled down.
#   check-icons.sh ICON_DIR SOURCE_DIR
set -euo pipefail
icons=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert_program=$(command -v convert)

colours() { "$convert_program" "$1" -alpha off -unique-colors txt:- | tail -n +2 | awk '{print $3}' | sort -u; }

status=0
for program in reader/tavrin writer/quillon; do
  name=${program#*/}
  ico=$icons/$name.ico
  sizes=$(icotool -l "$ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
  if [[ $sizes != "16 24 32 48 64 256 " ]]; then
    echo "$name.ico holds sizes $sizes"; status=1
  fi
  icotool -x -o "$work" "$ico"
  "$convert_program" "$source/$program.xpm" "PNG32:$work/$name-drawing.png"
  colours "$work/$name-drawing.png" > "$work/$name-drawing.colours"
  for png in "$work"/"$name"_*.png; do
    [[ $png == *drawing* ]] && continue
    if extra=$(colours "$png" | comm -23 - "$work/$name-drawing.colours") && [[ -n $extra ]]; then
      echo "$(basename "$png") has colours the drawing has not: $extra"; status=1
    fi
    size=$("$convert_program" "$png" -format %w info:)
    if (( size % 32 == 0 )); then
      difference=$("$convert_program" "$png" -sample 32x32 "$work/sampled.png" && compare -metric AE "$work/sampled.png" "$work/$name-drawing.png" null: 2>&1 || true)
      if [[ $difference != 0 ]]; then
        echo "$(basename "$png") is not the drawing enlarged pixel by pixel ($difference pixels differ)"; status=1
      fi
    fi
  done
done
((status == 0)) && echo "both icons hold the drawing at every size"
exit $status
