#!/usr/bin/env python3
"""Draws Quillon's program icon, writer/quillon.xpm: 32 x 32 pixels in 16
colours or fewer, a chip seen from above with a green arrow coming down onto
it (an image going onto a card), on a transparent background.

Run from anywhere: python3 writer/make_icon.py
"""

from pathlib import Path

SIZE = 32

# One character per colour; "." is the transparent background.
PALETTE = {
    ".": "None",
    "k": "#000000",  # outline
    "b": "#303030",  # chip body
    "h": "#606060",  # chip body, lit edge
    "p": "#C0C0C0",  # pins
    "s": "#808080",  # pin shadow
    "w": "#FFFFFF",  # marking on the chip
    "g": "#00A000",  # arrow
    "l": "#60E060",  # arrow, lit side
    "d": "#006000",  # arrow outline
}


def blank():
    return [["."] * SIZE for _ in range(SIZE)]


def fill(pixels, left, top, right, bottom, colour):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            pixels[y][x] = colour


def draw_chip(pixels):
    left, top, right, bottom = 7, 17, 24, 30
    # Pins: four on each side, two pixels wide, with a shadowed lower edge.
    for y in (19, 22, 25, 28):
        fill(pixels, left - 4, y, left - 1, y, "p")
        fill(pixels, left - 4, y + 1, left - 1, y + 1, "s")
        fill(pixels, right + 1, y, right + 4, y, "p")
        fill(pixels, right + 1, y + 1, right + 4, y + 1, "s")
    fill(pixels, left, top, right, bottom, "k")
    fill(pixels, left + 1, top + 1, right - 1, bottom - 1, "b")
    fill(pixels, left + 1, top + 1, right - 1, top + 1, "h")
    fill(pixels, left + 1, top + 1, left + 1, bottom - 1, "h")
    # The dot that marks pin 1.
    fill(pixels, left + 3, bottom - 4, left + 4, bottom - 3, "w")


def draw_arrow(pixels):
    centre = 16
    # Shaft.
    fill(pixels, centre - 3, 1, centre + 2, 8, "d")
    fill(pixels, centre - 2, 2, centre + 1, 8, "g")
    fill(pixels, centre - 2, 2, centre - 2, 8, "l")
    # Head: a triangle from row 8 down to its tip, which touches the chip.
    for row, half in enumerate(range(8, -1, -1)):
        y = 8 + row
        fill(pixels, centre - half - 1, y, centre + half, y, "d")
        if half > 0:
            fill(pixels, centre - half, y, centre + half - 1, y, "g")
            pixels[y][centre - half] = "l"


def xpm(pixels):
    used = [key for key in PALETTE if any(key in row for row in pixels)]
    assert len(used) <= 16, "more than 16 colours"
    lines = ["/* XPM */", "static const char *quillon_xpm[] = {", f'"{SIZE} {SIZE} {len(used)} 1",']
    lines += [f'"{key} c {PALETTE[key]}",' for key in used]
    lines += [f'"{"".join(row)}",' for row in pixels]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    pixels = blank()
    draw_chip(pixels)
    draw_arrow(pixels)
    Path(__file__).with_name("quillon.xpm").write_text(xpm(pixels))


if __name__ == "__main__":
    main()
