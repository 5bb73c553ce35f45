#!/usr/bin/env python3
"""Draws Tavrin's icon, tavrin.xpm: an integrated-circuit chip lying diagonally,
with a grey outline and yellow pins on a transparent background, 32 x 32 pixels
in colours of the 16-colour palette. Run once; the XPM is kept in the tree.

    python3 make_icon.py > tavrin.xpm
"""
import math

SIZE = 32
CENTRE = (SIZE - 1) / 2
COLOURS = {
    ' ': 'None',
    'o': '#808080',  # outline, grey
    'b': '#000000',  # body
    'd': '#C0C0C0',  # pin-one mark
    'y': '#FFFF00',  # pins
    'k': '#808000',  # pin shadow
}
# Turned by 45 degrees, the chip is drawn on the diagonals of the pixel grid:
# s = x + y runs along the chip, d = y - x across it, so every edge is a clean
# staircase of whole pixels.
S_CENTRE = SIZE - 1
BODY_S, BODY_D = 14, 7     # half length and half width of the body
PIN_S, PIN_D = 12, 12      # pins reach this far from the centre
PIN_PERIOD, PIN_WIDTH = 6, 4


def pixel(x, y):
    s, d = x + y - S_CENTRE, y - x
    if abs(s) <= BODY_S and abs(d) <= BODY_D:
        if abs(s) >= BODY_S - 1 or abs(d) >= BODY_D - 1:
            return 'o'
        if -10 <= s <= -7 and -4 <= d <= -2:
            return 'd'
        return 'b'
    if BODY_D < abs(d) <= PIN_D and abs(s) <= PIN_S and (s + PIN_S) % PIN_PERIOD < PIN_WIDTH:
        return 'k' if abs(d) == PIN_D else 'y'
    return ' '


def main():
    rows = [''.join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    used = [c for c in COLOURS if any(c in row for row in rows)]
    print('/* XPM */')
    print('static const char *const tavrin_xpm[] = {')
    print(f'"{SIZE} {SIZE} {len(used)} 1",')
    for c in used:
        print(f'"{c} c {COLOURS[c]}",')
    for i, row in enumerate(rows):
        print(f'"{row}"' + (',' if i < SIZE - 1 else ''))
    print('};')


if __name__ == '__main__':
    main()
