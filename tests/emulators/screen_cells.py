#!/usr/bin/env python3
# Screenshots of a terminal emulator read cell by cell. The grid comes from a calibration picture
# (every cell of the terminal in reverse video, see in_terminal.py); the colour a cell should show
# comes from the golden screens (tests/golden): only cells whose glyph is a full block (its
# foreground) or a blank (its background), with their four neighbours the same colour, are read,
# at their centre pixel, so that the font's shading, ░▒▓ blending and glyph overhang never count.
#
#   screen_cells.py grid CALIBRATION.png SIZE-FILE GRID-FILE
#   screen_cells.py check GRID-FILE SHOT.png GOLDEN.ans MODE [EXCLUDED-ROWS]
#       MODE exact: the VGA colour itself (24-bit colour, or the terminal's palette set to the
#       VGA's); nearest256: its nearest of the xterm 256-colour palette. Exit 0 when every cell read
#       shows its colour, else 1 with the cells that do not.
#   screen_cells.py colour GRID-FILE SHOT.png GOLDEN.ans VGA-INDEX: the colours shown by the
#       blank cells of that background (for the pulse), one line of r,g,b per distinct colour.
#   screen_cells.py text GRID-FILE SHOT.png GOLDEN.ans MODE ROWS: which screen is shown, read from
#       its text: in the given rows (1-based, comma-separated) every letter or digit of the golden
#       screen must show a pixel of its foreground colour and every blank between them nothing
#       but its background; exit 0 when nine in ten of each do. The solid cells alone cannot tell
#       the carousel from the black screen before it, nor one role's from another's.
#   screen_cells.py cursor GRID-FILE WITH.png WITHOUT.png COLUMN ROW: exit 0 when the cell at
#       1-based COLUMN, ROW (of the program's 80 x 25 screen) shows, with the cursor on it, pixels
#       unlike the same cell once the cursor has left it, that are not the cell's background
#       colour: the cursor is there and can be seen. The same cell in both pictures, so the
#       glyph it holds and the font's drawing of it do not count.
#   screen_cells.py probe GRID-FILE SHOT.png R,G,B: exit 0 when the centre of the screen and cells
#       near its corners show that colour.
import re, subprocess, sys

VGA = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),(255,255,255)]
ANSI_TO_VGA = [0, 4, 2, 6, 1, 5, 3, 7]
LEVELS = [0, 95, 135, 175, 215, 255]
BLANKS = (0x00, 0x20, 0xFF)
FULL_BLOCK = 0xDB


def nearest256(c):
    def d(a, b): return sum((x - y) ** 2 for x, y in zip(a, b))
    cube = tuple(min(LEVELS, key=lambda l: (v - l) ** 2) for v in c)
    best, bd = cube, d(c, cube)
    for i in range(24):
        g = 8 + 10 * i
        if d(c, (g, g, g)) < bd:
            best, bd = (g, g, g), d(c, (g, g, g))
    return best


def parse_ans(path):
    """The 80 x 25 cells of a golden screen: (glyph, foreground, background, blink), VGA indexes."""
    data = open(path, "rb").read().split(b"\x1a")[0]
    grid = [[(0x20, 7, 0, False)] * 80 for _ in range(25)]
    fg, bg, bold, blink, row, col, i = 7, 0, False, False, 0, 0, 0
    while i < len(data) and row < 25:
        b = data[i]
        if b == 0x1B:
            m = re.match(rb"\x1b\[([0-9;]*)([A-Za-z])", data[i:])
            params = [int(p or 0) for p in m.group(1).split(b";")] if m.group(1) else [0]
            if m.group(2) == b"m":
                for p in params:
                    if p == 0: fg, bg, bold, blink = 7, 0, False, False
                    elif p == 1: bold = True
                    elif p == 5: blink = True
                    elif 30 <= p <= 37: fg = ANSI_TO_VGA[p - 30]
                    elif 40 <= p <= 47: bg = ANSI_TO_VGA[p - 40]
            elif m.group(2) == b"C":
                col = min(80, col + max(1, params[0]))
            i += m.end()
            continue
        i += 1
        if b == 0x0D: col = 0; continue
        if b == 0x0A: row += 1; continue
        if col >= 80: row, col = row + 1, 0
        if row < 25: grid[row][col] = (b, fg + (8 if bold else 0), bg, blink)
        col += 1
    return grid


def solid(cell):
    glyph, fg, bg, blink = cell
    if blink: return None
    if glyph == FULL_BLOCK: return fg
    if glyph in BLANKS: return bg
    return None


def sample_cells(grid, excluded_rows=(), only=None):
    """Cells of one solid colour with their four neighbours alike: [(column, row, vga)], 0-based."""
    cells = []
    for r in range(1, 24):
        if r + 1 in excluded_rows: continue
        for c in range(1, 79):
            colour = solid(grid[r][c])
            if colour is None or (only is not None and colour != only): continue
            if all(solid(grid[r + dr][c + dc]) == colour for dr, dc in ((0, 1), (0, -1), (1, 0), (-1, 0))):
                cells.append((c, r, colour))
    return cells


class Picture:
    def __init__(self, path):
        out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
        self.width, self.height = map(int, size.split())
        self.data = out

    def at(self, x, y):
        i = 3 * (int(y) * self.width + int(x))
        return tuple(self.data[i:i + 3])


def read_grid(path):
    x0, y0, cw, ch, cols, rows = open(path).read().split()
    x0, y0, cw, ch = map(float, (x0, y0, cw, ch))
    left, top = (int(cols) - 80) // 2, (int(rows) - 25) // 2
    return lambda c, r, fx=0.5, fy=0.5: (x0 + (left + c + fx) * cw, y0 + (top + r + fy) * ch)


def make_grid(calibration, size_file, out):
    pic = Picture(calibration)
    cols, rows = map(int, open(size_file).read().split())
    # The reversed cells cover the window, which stands at the screen's top left, in the
    # terminal's foreground colour: their edges are where that colour stops, on the lines through
    # a point well inside them (past any menu bar above them).
    probe_x, probe_y = 120, 120
    colour = pic.at(probe_x, probe_y)
    left = probe_x
    while left > 0 and pic.at(left - 1, probe_y) == colour: left -= 1
    right = probe_x
    while right + 1 < pic.width and pic.at(right + 1, probe_y) == colour: right += 1
    top = probe_y
    while top > 0 and pic.at(probe_x, top - 1) == colour: top -= 1
    bottom = probe_y
    while bottom + 1 < pic.height and pic.at(probe_x, bottom + 1) == colour: bottom += 1
    cw, ch = (right + 1 - left) / cols, (bottom + 1 - top) / rows
    if cw < 4 or ch < 8:
        print("calibration: no cell grid found (%d x %d pixels for %d x %d cells)" % (right + 1 - left, bottom + 1 - top, cols, rows))
        sys.exit(1)
    open(out, "w").write("%d %d %f %f %d %d\n" % (left, top, cw, ch, cols, rows))
    print("grid: origin %d,%d, cells %.2f x %.2f pixels, %d x %d cells" % (left, top, cw, ch, cols, rows))


def expected(vga, mode):
    return VGA[vga] if mode == "exact" else nearest256(VGA[vga])


def check(grid_file, shot, golden, mode, excluded=""):
    at = read_grid(grid_file)
    pic = Picture(shot)
    excluded_rows = {int(r) for r in excluded.split(",") if r}
    cells = sample_cells(parse_ans(golden), excluded_rows)
    wrong = []
    colours = set()
    for c, r, vga in cells:
        want = expected(vga, mode)
        got = pic.at(*at(c, r))
        colours.add(vga)
        if got != want: wrong.append((c + 1, r + 1, vga, want, got))
    print("%s: %d cells read, colours %s, %d wrong" % (golden.split("/")[-1], len(cells), sorted(colours), len(wrong)))
    for w in wrong[:8]:
        print("  cell %d,%d: VGA colour %d should be %s, shows %s" % w)
    return 0 if cells and not wrong else 1


def colours(grid_file, shot, golden, vga):
    at = read_grid(grid_file)
    pic = Picture(shot)
    seen = sorted({pic.at(*at(c, r)) for c, r, _ in sample_cells(parse_ans(golden), {25}, int(vga))})
    for s in seen: print("%d,%d,%d" % s)
    return 0


def cell_pixels(at, pic, c, r, trim=1):
    """The pixels of cell c, r (0-based), less `trim` pixels at each edge for the grid's rounding
    (an underline cursor may lie in the cell's last pixel row: none trimmed for it)."""
    x0, y0 = at(c, r, 0, 0)
    x1, y1 = at(c, r, 1, 1)
    return [pic.at(x, y) for y in range(int(y0) + trim, int(y1) - trim) for x in range(int(x0) + trim, int(x1) - trim)]


def near(a, b, tolerance=24):
    return max(abs(x - y) for x, y in zip(a, b)) <= tolerance


def text(grid_file, shot, golden, mode, rows):
    at = read_grid(grid_file)
    pic = Picture(shot)
    grid = parse_ans(golden)
    glyphs = glyphs_shown = blanks = blanks_clear = 0
    wrong = []
    for r in (int(v) - 1 for v in rows.split(",")):
        line = grid[r]
        letters = [c for c in range(80) if chr(line[c][0]).isalnum() and line[c][0] < 128 and line[c][1] != line[c][2] and not line[c][3]]
        if not letters: continue
        for c in range(letters[0], letters[-1] + 1):
            glyph, fg, bg, blink = line[c]
            pixels = cell_pixels(at, pic, c, r)
            if c in letters:
                glyphs += 1
                want = expected(fg, mode)
                if any(near(p, want) for p in pixels): glyphs_shown += 1
                elif len(wrong) < 6: wrong.append("cell %d,%d '%c': no pixel near %s" % (c + 1, r + 1, glyph, want))
            elif glyph in BLANKS and not blink:
                blanks += 1
                want = expected(bg, mode)
                if all(p == want for p in pixels): blanks_clear += 1
                elif len(wrong) < 6: wrong.append("cell %d,%d blank: not only %s" % (c + 1, r + 1, want))
    print("%s text: %d of %d letters shown, %d of %d blanks clear" % (golden.split("/")[-1], glyphs_shown, glyphs, blanks_clear, blanks))
    for w in wrong: print("  " + w)
    return 0 if glyphs and glyphs_shown * 10 >= glyphs * 9 and blanks_clear * 10 >= blanks * 9 else 1


def cursor(grid_file, with_cursor, without_cursor, column, row):
    at = read_grid(grid_file)
    c, r = int(column) - 1, int(row) - 1
    lit = cell_pixels(at, Picture(with_cursor), c, r, 0)
    left = cell_pixels(at, Picture(without_cursor), c, r, 0)
    background = Picture(without_cursor).at(*at(c, r, 0.5, 0.05))
    differing = sum(1 for a, b in zip(lit, left) if a != b)
    cursor_pixels = sum(1 for a, b in zip(lit, left) if a != b and a != background)
    print("cursor cell %s,%s: %d pixels unlike the cell without the cursor, %d of them not its background %s" %
          (column, row, differing, cursor_pixels, background))
    return 0 if cursor_pixels > 0 else 1


def probe(grid_file, shot, rgb):
    at = read_grid(grid_file)
    pic = Picture(shot)
    want = tuple(int(v) for v in rgb.split(","))
    got = [pic.at(*at(c, r)) for c, r in ((40, 12), (2, 2), (77, 2), (2, 22), (77, 22))]
    print("probe: want %s, shown %s" % (want, got))
    return 0 if all(g == want for g in got) else 1


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "grid": make_grid(*args); sys.exit(0)
    sys.exit({"check": check, "text": text, "colour": colours, "cursor": cursor, "probe": probe}[command](*args))
