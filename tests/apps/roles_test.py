#!/usr/bin/env python3
# The seven roles end to end in a real terminal: telvo-appgen runs in tmux, every form is filled
# in (fields empty, part filled with inner blanks and a code page 437 letter, exactly full, and
# typed past full) and saved; then telvo-apps reads the saved files back:
# - fields --csv gives exactly what the editor keeps of what was typed, after the file, role and
#   time columns (the reference below is the editor's rule written out: past full, each further
#   character replaces the last cell);
# - list gives each file's role and handle;
# - fields --json and list --json give the same, as JSON;
# - show into a pipe writes the file's 25 lines of 80 (--plain the text alone, else ANSI art of
#   the same text), read against Python's own code page 437 codec;
# - show, in the same terminal, shows the same cells and colours as the program's own screen at
#   the save prompt, the prompt row aside; with several files, Right/PgDn and Left/PgUp move
#   between them, q and Escape end it with status 0;
# - the exports drawn by ansilove (see pictures()).
# The field positions and lengths are written out here from the forms' field tables.
#   roles_test.py PATH-TO-telvo-appgen PATH-TO-telvo-apps
import csv, io, os, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Pane, differences

ROLES = ["Artist", "Lit", "Coder", "Musician", "Courier", "Distro", "Request"]
FIELDS = {
    "Artist": "13,14,20 13,15,20 13,16,20 13,17,20 13,18,20 16,19,17 16,20,17 16,21,17 16,22,17 16,23,17 16,24,17 "
              "43,16,2 48,16,2 52,16,1 61,16,1 68,16,1 43,17,2 48,17,2 52,17,28 43,18,2 48,18,2 52,18,28 43,19,2 "
              "48,19,2 52,19,28 43,20,37 46,22,34 46,23,34 52,24,28",
    "Lit": "13,14,20 13,15,20 13,16,20 13,17,20 13,18,20 16,19,17 16,20,17 16,21,17 16,22,17 16,23,17 16,24,17 "
           "43,16,2 48,16,2 52,16,28 43,17,2 48,17,2 52,17,28 43,18,2 48,18,2 52,18,28 43,19,37 43,20,37 46,22,34 "
           "46,23,34 52,24,28",
    "Coder": "13,14,20 13,15,20 13,16,20 13,17,20 13,18,20 16,19,17 16,20,17 16,21,17 16,22,17 16,23,17 16,24,17 "
             "43,16,2 48,16,2 43,17,2 48,17,2 43,18,2 48,18,2 59,16,2 64,16,2 59,17,2 64,17,2 68,17,12 59,18,2 "
             "64,18,2 68,18,12 65,20,15 46,22,34 46,23,34 52,24,28",
    "Musician": "13,14,20 13,15,20 13,16,20 13,17,20 13,18,20 16,19,17 16,20,17 16,21,17 16,22,17 22,23,11 "
                "16,24,17 36,16,4 42,16,2 47,16,2 51,16,4 57,16,2 62,16,2 66,16,4 72,16,2 77,16,2 36,17,4 42,17,2 "
                "47,17,2 51,17,4 57,17,2 62,17,2 66,17,4 72,17,2 77,17,2 36,18,4 42,18,2 47,18,2 51,18,4 57,18,2 "
                "62,18,2 66,18,4 72,18,2 77,18,2 58,20,22 46,22,34 46,23,34 52,24,28",
    "Courier": "13,14,20 13,15,20 13,16,20 13,17,20 13,18,20 16,19,17 16,20,17 16,21,17 16,22,17 28,23,5 16,24,17 "
               "49,15,31 35,17,45 35,18,45 35,19,45 44,21,37 44,22,37 51,23,30",
    "Distro": "23,14,18 23,15,18 23,16,18 23,17,18 23,18,18 23,19,18 23,20,18 23,21,18 27,22,44 27,23,44 27,24,44 "
              "44,15,26 44,16,26 44,19,26 44,20,26",
    "Request": "22,14,18 22,15,18 22,16,18 22,17,18 22,18,18 22,19,18 22,20,18 22,21,18 22,22,18 43,15,26 43,16,26 "
               "43,18,26 43,19,26 43,21,26 43,22,26 55,23,15 28,24,42",
}
LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def lengths(role):
    return [int(entry.split(",")[2]) for entry in FIELDS[role].split()]


def typed(r, i, length):
    """What is typed into field i of role r."""
    if i == 0:
        return f"H{r}x y{r}"[:length]
    word = "".join(LETTERS[(r * 7 + i * 3 + k) % len(LETTERS)] for k in range(length + 3))
    kind = i % 4
    if kind == 0:
        return ""
    if kind == 1:
        n = max(1, length // 2)
        text = word[:n]
        if n >= 3:
            text = text[0] + " " + text[2:]  # an inner blank is kept
        if i % 8 == 1 and n >= 2:
            text = text[:-1] + "é"  # code page 437 0x82
        return text
    if kind == 2:
        return word[:length]
    return word[:length + 3]  # past full


def kept(text, length):
    """The editor's rule: past full, each further character replaces the field's last cell."""
    cells = text if len(text) <= length else text[:length - 1] + text[-1]
    return cells.rstrip(" ")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def rgb_pixels(picture):
    """A picture's pixels as raw RGB bytes, by ImageMagick."""
    got = subprocess.run(["convert", picture, "-depth", "8", "rgb:-"], capture_output=True)
    return got.stdout if got.returncode == 0 else b""


# The console-data font of the VGA rasteriser and ansilove's own IBM VGA font are two drawings of
# the same glyphs that differ by a few pixels in some letters (Y, |, v, w, x, f, m, ...). So the
# pictures are compared cell by cell: each cell shows the same colours in both, and the pixels in
# which the two drawings of its glyph differ are the same in every cell of that character (the
# character from the application file), at most GLYPH_PIXELS_APART of the cell's 144. A cell in
# the wrong place, of the wrong colour or with the wrong character breaks one of these.
GLYPH_PIXELS_APART = 24


def picture_differences(ours, theirs, page, glyph_masks):
    a, b = rgb_pixels(ours), rgb_pixels(theirs)
    if len(a) != 720 * 400 * 3 or len(b) != len(a):
        return [f"sizes {len(a) // 3} and {len(b) // 3} pixels, not 720 x 400"]
    faults = []
    for row in range(25):
        for column in range(80):
            colours_a, colours_b, mask = set(), set(), []
            for y in range(16):
                at = ((row * 16 + y) * 720 + column * 9) * 3
                for x in range(9):
                    pa, pb = a[at + 3 * x:at + 3 * x + 3], b[at + 3 * x:at + 3 * x + 3]
                    colours_a.add(pa)
                    colours_b.add(pb)
                    if pa != pb:
                        mask.append(y * 9 + x)
            character = page[row * 80 + column]
            where = f"cell {column + 1},{row + 1} (character 0x{character:02X})"
            if colours_a != colours_b:
                faults.append(f"{where}: colours {sorted(colours_a)} against {sorted(colours_b)}")
            elif len(mask) > GLYPH_PIXELS_APART:
                faults.append(f"{where}: {len(mask)} pixels apart")
            elif glyph_masks.setdefault(character, mask) != mask:
                faults.append(f"{where}: apart in other pixels than the other cells of its character")
    return faults


def pictures(apps, saved):
    """export --to png, ans and bin of each page; ansilove, an independent reader of the two art
    formats, must draw both to the picture of the PNG (its 9-pixel font, 80 columns), up to the
    drawing of a few glyphs in its font."""
    import shutil
    missing = [tool for tool in ("ansilove", "compare", "identify") if shutil.which(tool) is None]
    if missing:
        print(f"SKIP (pictures): {' '.join(missing)} not installed (Debian ansilove, imagemagick)")
        return []
    failures = []
    out = os.path.join(os.path.dirname(next(iter(saved.values()))), "exports")
    os.mkdir(out)
    for kind in ("png", "ans", "bin"):
        got = run([apps, "export", "--to", kind, "--out", out, *saved.values()])
        if got.returncode != 0:
            failures.append(f"export --to {kind}: status {got.returncode}: {got.stderr}")
    glyph_masks = {}
    for role, path in saved.items():
        stem = os.path.join(out, os.path.basename(path)[:-4])
        size = run(["identify", "-format", "%w x %h", stem + ".png"]).stdout
        if size != "720 x 400":
            failures.append(f"{role}: the PNG is {size!r}, not 720 x 400")
        for kind in ("ans", "bin"):
            drawn = f"{stem}.{kind}.ansilove.png"
            rendered = run(["ansilove", "-q", "-t", kind, "-f", "80x25", "-b", "9", "-c", "80", "-o", drawn,
                            f"{stem}.{kind}"])
            if rendered.returncode != 0:
                failures.append(f"{role}: ansilove could not read the .{kind}: {rendered.stderr}")
                continue
            page = open(path, "rb").read()
            for fault in picture_differences(stem + ".png", drawn, page, glyph_masks)[:5]:
                failures.append(f"{role}: ansilove's picture of the .{kind} against the PNG: {fault}")
    drawn_apart = "".join(chr(c) if 32 < c < 127 else f"<{c:02X}>" for c, m in sorted(glyph_masks.items()) if m)
    print(f"pictures: ansilove's font draws these glyphs a few pixels apart: {drawn_apart}")
    return failures


def main():
    appgen, apps = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    pane = Pane()
    failures = []
    try:
        work = pane.work
        pane.line(f"cd {work} && COLORTERM=truecolor {appgen}; echo status=$?")
        pane.wait_for("Press any key to continue", 30, 25)
        pane.keys("Space")
        pane.wait_for("Exit Application", 30, 20)
        screens = {}
        for r, role in enumerate(ROLES):
            # Keys typed in the start-up's last second are dropped: Right until the carousel
            # takes one. Once it runs, every key is taken, however long it takes on a busy machine.
            for attempt in range(10 if r == 0 else 1):
                pane.keys("Right")
                try:
                    pane.wait_for(f"{role} Application", 5 if r == 0 else 30, 20)
                    break
                except AssertionError:
                    if attempt == 9 or r > 0:
                        raise
            pane.keys("Enter")
            pane.wait_for(":", 30, 14)
            for i, length in enumerate(lengths(role)):
                text = typed(r, i, length)
                if text:
                    pane.text(text)
                pane.keys("Enter")
            pane.wait_for("Save this application? (Y/N/ESC)", 30, 13)
            screens[role] = pane.cells()
            pane.keys("y")
            pane.wait_for(f"{role} Application", 30, 20)
        pane.keys("Right")
        pane.wait_for("Exit Application", 30, 20)
        pane.keys("Enter")
        pane.keys("x")
        pane.wait_for("status=0", 30)

        saved = {}
        for r, role in enumerate(ROLES):
            handle = typed(r, 0, lengths(role)[0])
            name = f"{handle[:2]}-{role}.app"
            path = os.path.join(work, name)
            if not os.path.exists(path) or os.path.getsize(path) != 2000:
                failures.append(f"{name} was not saved as 2,000 bytes")
                continue
            saved[role] = path

        for r, role in enumerate(ROLES):
            if role not in saved:
                continue
            got = run([apps, "fields", "--csv", saved[role]])
            if got.returncode != 0:
                failures.append(f"{role}: fields --csv status {got.returncode}: {got.stderr}")
                continue
            table = list(csv.reader(io.StringIO(got.stdout)))
            want = [kept(typed(r, i, n), n) for i, n in enumerate(lengths(role))]
            # file, role, saved, connected and client, then the fields.
            if len(table) != 2 or table[1][:2] != [saved[role], role] or table[1][5:] != want:
                failures.append(f"{role}: fields --csv gave {table[1:] if len(table) > 1 else table}, want {want}")
            if table[0][:5] != ["file", "role", "saved", "connected", "client"] or len(table[0]) != len(want) + 5:
                failures.append(f"{role}: columns {table[0]} for {len(want)} fields")

        listing = run([apps, "list", "--csv", work])
        rows = {row["file"]: row for row in csv.DictReader(io.StringIO(listing.stdout))}
        for r, role in enumerate(ROLES):
            if role not in saved:
                continue
            row = rows.get(saved[role])
            handle = kept(typed(r, 0, lengths(role)[0]), lengths(role)[0])
            if row is None or row["role"] != role or row["handle"] != handle:
                failures.append(f"{role}: list gave {row}, want role {role} and handle {handle!r}")

        # fields --json: the same values, as JSON that parses.
        import json
        got = run([apps, "fields", "--json", *saved.values()])
        try:
            entries = {entry["file"]: entry for entry in json.loads(got.stdout)}
        except ValueError as error:
            entries = {}
            failures.append(f"fields --json is not JSON: {error}")
        for r, role in enumerate(ROLES):
            if role in saved and role in [e.get("role") for e in entries.values()]:
                want = [kept(typed(r, i, n), n) for i, n in enumerate(lengths(role))]
                if list(entries[saved[role]]["fields"].values()) != want:
                    failures.append(f"{role}: fields --json gave {entries[saved[role]]['fields']}")
        listed = run([apps, "list", "--json", work])
        try:
            if sorted(e["file"] for e in json.loads(listed.stdout)) != sorted(saved.values()):
                failures.append(f"list --json lists other files: {listed.stdout}")
        except ValueError as error:
            failures.append(f"list --json is not JSON: {error}")

        # show into a pipe: the file cut into 25 lines of 80 (code page 437 read by Python's own
        # codec), as plain text, and as ANSI art whose text is the same.
        import re
        for role, path in saved.items():
            page = open(path, "rb").read().decode("cp437")
            want = [page[k * 80:(k + 1) * 80].rstrip(" ") for k in range(25)]
            plain = run([apps, "show", "--plain", path]).stdout.split("\n")
            if plain[:25] != want or plain[25:] != [""]:
                failures.append(f"{role}: show --plain is not the file's 25 lines: {plain}")
            ansi = run([apps, "show", path]).stdout.split("\n")
            text = [re.sub(r"\x1b\[[0-9;]*m", "", line) for line in ansi]
            if [line.rstrip(" ") for line in text[:25]] != want or any(len(line) != 80 for line in text[:25]):
                failures.append(f"{role}: show into a pipe is not the page's 25 lines of 80")

        # show, in the same pane, against the program's own screen at the save prompt.
        for role, path in saved.items():
            pane.line(f"clear; COLORTERM=truecolor {apps} show {path}; echo shown=$?")
            pane.wait_for(":", 10, 14)
            pane.wait_for(role[:1], 10)
            deadline = time.time() + 10
            while True:
                found = differences(pane.cells(), screens[role], 25, skip_rows=(13,))
                if not found or time.time() > deadline:
                    break
                time.sleep(0.1)
            for difference in found[:5]:
                failures.append(f"{role}: show differs from the program's screen at {difference}")
            pane.keys("q")
            pane.wait_for("shown=0", 10)
        failures += pictures(apps, saved)
        # Several files: Right and PgDn to the next, Left and PgUp to the previous, Escape ends.
        order = list(saved)
        if len(order) >= 3:
            pane.line(f"clear; COLORTERM=truecolor {apps} show {' '.join(saved[r] for r in order)}; echo shown=$?")
            for key, at in ((None, 0), ("Right", 1), ("NPage", 2), ("Left", 1), ("PPage", 0), ("Left", 0)):
                if key:
                    pane.keys(key)
                deadline = time.time() + 10
                while True:
                    found = differences(pane.cells(), screens[order[at]], 25, skip_rows=(13,))
                    if not found or time.time() > deadline:
                        break
                    time.sleep(0.1)
                if found:
                    failures.append(f"show of several files, after {key}: not the page of {order[at]}: {found[0]}")
            pane.keys("Escape")
            pane.wait_for("shown=0", 10)
            # The terminal is given back as the program gives it back.
            for flag, want in (("alternate_on", "0"), ("cursor_flag", "1"), ("wrap_flag", "1")):
                got = pane.t("display", "-p", "-t", "test", "#{" + flag + "}").strip()
                if got != want:
                    failures.append(f"after show, tmux's {flag} is {got}, not {want}")
            pane.line("clear; stty -a | grep -o ' -icanon\\| -echo '; echo checked")
            pane.wait_for("checked", 10)
            if " -icanon" in "\n".join(pane.rows()) or " -echo " in "\n".join(pane.rows()):
                failures.append("after show, the terminal is left raw")
    finally:
        pane.close()
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("PASS: seven roles saved by telvo-appgen read back by telvo-apps")
    return 0


if __name__ == "__main__":
    sys.exit(main())
