#!/usr/bin/env python3
# The CSVs of telvo-apps read back by two other readers: Python's csv module, and LibreOffice Calc
# (headless, as a spreadsheet user opens a CSV: its default import, which runs formulas).
#
#   spreadsheet_check.py EXPECTED.json MODE:CSV...
#
# EXPECTED.json: the applications as typed, [{"file": ..., "handle": ..., "real name": ...,
# "connected": ..., "client": ...}], file null where the CSV names a copy of collect's. MODE:
# raw (the values exactly as typed), guarded (each value that begins with = + - @, a tab, a CR
# or an apostrophe with one apostrophe in front, as spreadsheets are guarded; no byte-order mark)
# or bom (guarded, and the UTF-8 byte-order mark first). The guard is written out here, not taken
# from the program.
#
# Every CSV: read by the csv module, each application's row (found by its handle) holds the
# expected text in every column it has of these. A guarded CSV opened by Calc: no cell is a
# formula, and each of these cells shows the same text as the csv module read. Without the mark,
# by Calc's default import, which reads Windows-1252 (so only ASCII text is compared); with it,
# by the import in the system's character set (UTF-8 here), where the mark must not show in the
# first cell and "Éx" must be right. (Calc 7.4 does not choose UTF-8 by the mark alone; the mark
# is for the spreadsheets that do.) Exit 77, after the csv module's checks, when LibreOffice is
# not installed.
import csv, io, json, os, shutil, subprocess, sys, tempfile, zipfile
import xml.etree.ElementTree as ET

BOM = b"\xef\xbb\xbf"
# The columns checked, by the name each kind of CSV gives them.
COLUMNS = {"file": "file", "handle": "handle", "real name": "real name", "connected": "connected",
           "client": "client", "Handle": "handle", "Real Name": "real name"}


def guard(text):
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r", "'") else text


def rows_of(data, mode):
    if mode == "bom":
        if not data.startswith(BOM):
            return None, "no byte-order mark"
        data = data[len(BOM):]
    elif data.startswith(BOM):
        return None, "a byte-order mark not asked for"
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""))), None


def by_handle(rows, handle_of):
    """Each application's cells by the column names above, keyed by its handle (as written)."""
    header = rows[0]
    found = {}
    if "field" in header:  # fields --csv --long: a row per field
        for row in rows[1:]:
            cells = dict(zip(header, row))
            entry = found.setdefault((cells["file"]), {"file": cells["file"]})
            if cells["field"] in COLUMNS:
                entry[COLUMNS[cells["field"]]] = cells["value"]
        return {entry.get("handle"): entry for entry in found.values()}
    for row in rows[1:]:
        cells = {COLUMNS[name]: value for name, value in zip(header, row) if name in COLUMNS}
        found[cells.get("handle")] = cells
    return found


def calc_cells(path, profile, system_charset):
    """The cells of the CSV as LibreOffice Calc opens it: [(text, is_formula)] row by row."""
    out = tempfile.mkdtemp(dir=profile)
    # Comma, double quote, and the system's character set (0); formulas run, as by default.
    infilter = ["--infilter=CSV:44,34,0"] if system_charset else []
    got = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}/user", "--headless", *infilter,
                          "--convert-to", "ods", "--outdir", out, path],
                         capture_output=True, text=True, timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"))
    ods = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".ods")
    if not os.path.exists(ods):
        raise RuntimeError(f"soffice did not convert {path}: {got.stdout} {got.stderr}")
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
          "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
    t, x = "{%s}" % ns["table"], "{%s}" % ns["text"]
    root = ET.fromstring(zipfile.ZipFile(ods).read("content.xml"))

    def text_of(p):
        parts = [p.text or ""]
        for child in p:
            if child.tag == x + "s":
                parts.append(" " * int(child.get(x + "c", "1")))
            elif child.tag == x + "tab":
                parts.append("\t")
            elif child.tag == x + "line-break":
                parts.append("\n")
            else:
                parts.append(text_of(child))
            parts.append(child.tail or "")
        return "".join(parts)

    grid = []
    for row in root.iter(t + "table-row"):
        cells = []
        for cell in row:
            if cell.tag not in (t + "table-cell", t + "covered-table-cell"):
                continue
            repeat = int(cell.get(t + "number-columns-repeated", "1"))
            text = "\n".join(text_of(p) for p in cell.findall(x + "p"))
            cells.extend([(text, cell.get(t + "formula") is not None)] * min(repeat, 64))
        grid.append(cells)
    return grid


def main():
    expected = json.load(open(sys.argv[1], encoding="utf-8"))
    faults = []
    opened = []
    for given in sys.argv[2:]:
        mode, path = given.split(":", 1)
        rows, error = rows_of(open(path, "rb").read(), mode)
        if error:
            faults.append(f"{path}: {error}")
            continue
        widths = {len(row) for row in rows}
        if len(widths) != 1:
            faults.append(f"{path}: rows of {sorted(widths)} cells")
        shaped = (lambda v: v) if mode == "raw" else guard
        found = by_handle(rows, None)
        for app in expected:
            cells = found.get(shaped(app["handle"]))
            if cells is None:
                faults.append(f"{path}: no row of the handle {app['handle']!r}; rows: {list(found)}")
                continue
            for key, value in app.items():
                if key in cells and value is not None and cells[key] != shaped(value):
                    faults.append(f"{path}: {key} {cells[key]!r}, typed {value!r}, expected {shaped(value)!r}")
        if mode != "raw":
            opened.append((mode, path, rows))

    if faults:
        print("\n".join(faults))
        return 1
    if shutil.which("soffice") is None:
        print("SKIP: LibreOffice Calc is not installed (Debian libreoffice-calc): the CSVs were read by "
              "Python's csv module only")
        return 77
    profile = tempfile.mkdtemp(prefix="telvo-calc-")
    try:
        for mode, path, rows in opened:
            grid = calc_cells(path, profile, mode == "bom")
            header = rows[0]
            checked = {k for k, name in enumerate(header) if name in COLUMNS or name == "value"}
            for r, row in enumerate(rows):
                for k, want in enumerate(row):
                    text, formula = grid[r][k] if r < len(grid) and k < len(grid[r]) else ("", False)
                    if formula:
                        faults.append(f"{path}: row {r + 1} column {k + 1}: Calc took {want!r} as a formula")
                    elif k in checked and text != want and (mode == "bom" or want.isascii()):
                        faults.append(f"{path}: row {r + 1} column {k + 1}: Calc shows {text!r}, the CSV holds {want!r}")
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if faults:
        print("\n".join(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
