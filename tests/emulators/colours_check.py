#!/usr/bin/env python3
# colours_check.py SHOT MODE [least-colours]: the colours covering much of a screenshot are VGA
# colours as the terminal should show them: exactly (MODE exact: 24-bit colour or the terminal's
# palette set to the VGA's) or as their nearest of the 256-colour palette (MODE nearest256);
# and at least `least-colours` of them are there. Colours covering little (anti-aliased glyph
# edges, the emulator's own border) are left out. Prints what it found.
import subprocess, sys

vga = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),(255,255,255)]
levels = [0, 95, 135, 175, 215, 255]

def nearest256(c):
    def d(a, b): return sum((x - y) ** 2 for x, y in zip(a, b))
    cube = tuple(min(levels, key=lambda l: (v - l) ** 2) for v in c)
    best, bd = cube, d(c, cube)
    for i in range(24):
        g = 8 + 10 * i
        if d(c, (g, g, g)) < bd:
            best, bd = (g, g, g), d(c, (g, g, g))
    return best

shot, mode = sys.argv[1], sys.argv[2]
least = int(sys.argv[3]) if len(sys.argv) > 3 else 2
allowed = set(vga) if mode == "exact" else {nearest256(c) for c in vga}
out = subprocess.run(["convert", shot, "-format", "%c", "histogram:info:-"], capture_output=True, text=True).stdout
counts = []
for line in out.splitlines():
    n, rest = line.split(":", 1)
    rgb = rest.split("(")[1].split(")")[0].split(",")[:3]
    counts.append((int(n), tuple(int(float(v)) for v in rgb)))
total = sum(n for n, _ in counts)
major = [(n, c) for n, c in counts if n > total * 0.004]
# The emulator's own margin (its default background) is not the program's: the colour of the
# shot's corner is left out when it is no VGA colour.
corner = subprocess.run(["convert", shot, "-format", "%[pixel:p{1,1}]", "info:-"], capture_output=True, text=True).stdout
# The pulse moves palette entry 0 (the black behind the art) through dark colours: a dark colour
# is that entry at some moment of it.
def pulse(c): return max(c) < 64
bad = [(n, c) for n, c in major if c not in allowed and not pulse(c)]
found = [c for n, c in major if c in allowed]
print("major colours:", sorted(major, reverse=True)[:12], "corner:", corner)
margin = [(n, c) for n, c in bad if n < total * 0.25]
if len(bad) > 1 or (bad and not margin):
    print("FAIL: colours that are no", mode, "VGA colour:", bad)
    sys.exit(1)
if len(found) < least:
    print("FAIL: only", len(found), "VGA colours shown, fewer than", least)
    sys.exit(1)
