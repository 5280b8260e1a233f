#!/usr/bin/env python3
"""Writes the seed corpus of both fuzz targets into fuzz/corpus/<target>/.

fuzz_program seeds: byte 0 picks a file fault (0: none), then (gap in ms, key value) pairs.
Together they open every role's form, walk it to its last field, answer the save prompt with
Y, N and Escape, reach the exit screen, and make each kind of failed save.

fuzz_key_decoder seeds: chunks of a control byte (bytes that follow less one in bits 0-3, the
gap code in bits 4-6, "take every key" in bit 7) and up to 16 bytes; one seed per form of key
sequence the decoder knows (modified keys and Alt forms among them), control strings of each
kind, ended and unended, long sequences, and a few that split sequences, time them out and
flood the queue.

Run it from anywhere; it replaces the seed files it writes and leaves others alone.
"""
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent

ROLES = ["Artist", "Lit", "Coder", "Musician", "Courier", "Distro", "Request"]
# Fields per form, in role order (the length of each role's field list).
FIELD_COUNTS = [29, 25, 29, 42, 18, 15, 17]
EXIT = 7

# The key values and scan codes, read from the program's one key table.
KEYS = {
    m.group(1): int(m.group(2))
    for m in re.finditer(r"inline constexpr std::uint8_t (\w+) = (\d+);",
                         (HERE.parent / "console" / "keys.hpp").read_text())
}
RIGHT = [KEYS["extended"], KEYS["scan_right"]]
LEFT = [KEYS["extended"], KEYS["scan_left"]]
UP = [KEYS["extended"], KEYS["scan_up"]]
DOWN = [KEYS["extended"], KEYS["scan_down"]]
F1 = [KEYS["extended"], KEYS["scan_f1"]]
DEL = [KEYS["extended"], KEYS["scan_delete"]]
ESC = [KEYS["escape"]]
ENTER = [KEYS["enter"]]


def keys(text):
    return list(text.encode("latin-1"))


def pairs(values, gap=0):
    out = []
    for v in values:
        out += [gap, v]
    return bytes(out)


def carousel(values):
    # Carousel keys 100 ms apart, so that each is taken on a pass of its own.
    return pairs(values[:1], 0) + pairs(values[1:], 100) if values else b""


def to_role(role, start=EXIT):
    steps = (role - start) % 8
    return carousel(RIGHT * steps)


def fill_form(role, answer, text="Ab"):
    """Enter, every field filled and left with Enter, then the answer at the prompt."""
    values = list(ENTER)
    for i in range(FIELD_COUNTS[role]):
        values += keys((text if i == 0 else "f%d" % i) + "\r")
    return pairs(values) + pairs(answer)


def to_exit_and_leave(role):
    return to_role(EXIT, role) + pairs(ENTER + keys("x"), 100)


def program_seeds():
    seeds = {}
    seeds["start-up-only"] = b"\x00"
    seeds["exit-at-once"] = b"\x00" + pairs(ENTER + keys("x"))
    answers = {0: keys("y"), 1: keys("n"), 2: ESC + UP + ENTER + ENTER + keys("Y"), 3: keys("y"), 4: keys("N"),
               5: UP + keys("y"), 6: keys("y")}
    for role in range(7):
        answer = answers[role]
        seeds["role-%d-%s" % (role, ROLES[role].lower())] = (
            b"\x00" + to_role(role) + fill_form(role, answer) + to_exit_and_leave(role))
    # Left from Exit wraps to Request.
    seeds["left-to-request"] = b"\x00" + carousel(LEFT) + fill_form(6, keys("y")) + carousel(RIGHT) + pairs(
        ENTER + keys("x"), 100)
    # Editing: overtyping a full field, Backspace, Up and Down, Escape in a field, extended keys
    # at the prompt, and characters a file name cannot hold.
    edit = ENTER + keys("/\\:*?" + "x" * 40 + "\b\b\b") + DOWN + keys("abc") + UP + keys("\b" * 50) + UP + UP
    edit += keys("\x82\x01Q") + DOWN * 40 + UP + F1 + keys("q") + DEL + ENTER + keys("y")
    seeds["editing-artist"] = b"\x00" + to_role(0) + pairs(edit) + to_exit_and_leave(0)
    seeds["escape-in-field"] = b"\x00" + to_role(3) + pairs(ENTER + keys("Zz\rq") + ESC) + to_exit_and_leave(3)
    # Two saves under the same name, then a third under another.
    seeds["saves-replace"] = (b"\x00" + to_role(1) + fill_form(1, keys("y")) + fill_form(1, keys("y"))
                              + fill_form(1, keys("y"), "Cd") + to_exit_and_leave(1))
    # Failed saves: creation, a write after 1,000 bytes, the close and the rename; the last two
    # after one good save, so that an earlier file is there to keep.
    seeds["fault-create"] = b"\x01" + to_role(0) + fill_form(0, keys("y"))
    seeds["fault-write"] = bytes([2 | (2 << 5)]) + to_role(4) + fill_form(4, keys("y"))
    seeds["fault-close-after-one"] = bytes([3 | (1 << 3)]) + to_role(5) + fill_form(5, keys("y")) + fill_form(
        5, keys("y"))
    seeds["fault-rename-after-one"] = bytes([4 | (1 << 3)]) + to_role(2) + fill_form(2, keys("y")) + fill_form(
        2, keys("y"))
    # Handles whose first two characters cannot all stand in a file name, one save each.
    names = b"\x00" + to_role(6)
    for prefix in ["\x7fa", "/b", "a\\", '"<', ">|", "?*", " .", "\xff\xfe", ":\x1f"]:
        names += fill_form(6, keys("y"), prefix)
    seeds["unfit-names"] = names + to_exit_and_leave(6)
    # Keys while the title slides and the form slides in.
    seeds["keys-during-slides"] = b"\x00" + pairs(RIGHT + RIGHT + LEFT + ENTER + keys("ab\r"), 5) + pairs(ESC) + (
        to_exit_and_leave(1))
    return seeds


# --- the key decoder ----------------------------------------------------------------------

# GAP_OVER: past the Escape timeout, just inside the reply window (a string's body still waits).
GAP_NONE, GAP_US, GAP_MS, GAP_UNDER, GAP_AT, GAP_OVER, GAP_SECOND, FLOOD = range(8)


def chunk(data, gap=GAP_NONE, take=True):
    out = b""
    data = bytes(data)
    while data:
        part, data = data[:16], data[16:]
        out += bytes([(len(part) - 1) | (gap << 4) | (0x80 if take else 0)]) + part
        gap = GAP_NONE
    return out


def decoder_seeds():
    E = b"\x1b"
    seeds = {}
    seeds["csi-arrows"] = chunk(E + b"[A" + E + b"[B" + E + b"[C" + E + b"[D" + E + b"[H" + E + b"[F")
    seeds["csi-modifiers"] = chunk(E + b"[1;5A" + E + b"[1;2B" + E + b"[1;3C" + E + b"[1;8D" + E + b"[1;2P")
    seeds["ss3-keys"] = chunk(E + b"OA" + E + b"OB" + E + b"OC" + E + b"OD" + E + b"OH" + E + b"OF" + E + b"OP" + E
                              + b"OQ" + E + b"OR" + E + b"OS" + E + b"O5P" + E + b"O1;5Q")
    seeds["tilde-keys"] = chunk(b"".join(E + b"[%d~" % n for n in (1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 17, 18,
                                                                   19, 20, 21, 23, 24)))
    seeds["tilde-modifiers"] = chunk(E + b"[3;5~" + E + b"[15;2~" + E + b"[24;8~")
    seeds["rxvt-keys"] = chunk(E + b"[a" + E + b"[b" + E + b"[c" + E + b"[d" + E + b"Oa" + E + b"Ob" + E + b"Oc" + E
                               + b"Od" + E + b"[2$" + E + b"[3^" + E + b"[5@" + E + b"[7~" + E + b"[8~")
    seeds["linux-console-f-keys"] = chunk(E + b"[[A" + E + b"[[B" + E + b"[[C" + E + b"[[D" + E + b"[[E")
    seeds["shift-tab"] = chunk(E + b"[Z")
    seeds["keypad"] = chunk(b"".join(E + b"O" + bytes([c]) for c in b"pqrstuvwxyMjklmnoX"))
    seeds["lone-escape"] = chunk(E) + chunk(b"a", GAP_OVER)
    seeds["escape-at-timeout"] = chunk(E) + chunk(b"[A", GAP_AT) + chunk(E) + chunk(b"[A", GAP_UNDER)
    seeds["alt-keys"] = chunk(E + b"x" + E + E + b"[A" + E + b"\r")
    # Alt with every printable key the PC has a code for, upper case too, and some it has not.
    seeds["alt-printable"] = chunk(b"".join(E + bytes([c]) for c in b"qwertyuiopasdfghjklzxcvbnm1234567890-=QAZ")
                                   + E + b" " + E + b"!" + E + b"\\" + E + "é".encode())
    seeds["alt-openers-alone"] = (chunk(E + b"O") + chunk(E + b"P", GAP_OVER) + chunk(E + b"X", GAP_OVER)
                                  + chunk(E + b"]", GAP_OVER) + chunk(E + E + b"O", GAP_OVER) + chunk(b"q", GAP_OVER))
    seeds["alt-then-letter-slowly"] = chunk(E) + chunk(b"x", GAP_OVER) + chunk(E) + chunk(b"y", GAP_UNDER)
    # xterm's modifier parameters 2-16 on arrows, editing and function keys.
    seeds["modifier-parameters"] = chunk(b"".join(E + b"[1;%dA" % m + E + b"[3;%d~" % m + E + b"[1;%dP" % m
                                                  + E + b"O%dQ" % m + E + b"[24;%d~" % m for m in range(1, 17)))
    seeds["rxvt-modified"] = chunk(E + b"Oa" + E + b"Od" + E + b"[2^" + E + b"[11$" + E + b"[3@" + E + E + b"[A"
                                   + E + E + b"[5~" + E + E + b"Oc" + E + E + b"[[A" + E + E + E + b"[D")
    seeds["alt-bracket-o"] = chunk(E + b"[") + chunk(b"x", GAP_SECOND) + chunk(E + b"O") + chunk(b"y", GAP_OVER)
    seeds["split-sequence"] = (chunk(E, GAP_NONE, False) + chunk(b"[1", GAP_MS, False) + chunk(b";5", GAP_US, False)
                               + chunk(b"A", GAP_UNDER))
    seeds["mouse-reports"] = chunk(E + b"[M !!" + E + b"[M\xff\x00\x1b" + E + b"[<0;12;5M" + E + b"[<0;12;5m")
    seeds["focus-paste-replies"] = chunk(E + b"[I" + E + b"[O" + E + b"[200~hello" + E + b"[201~" + E + b"[?1;2c"
                                         + E + b"[12;40R" + E + b"[>1;2;3c")
    seeds["over-long"] = chunk(E + b"[" + b"1;" * 40 + b"A" + E + b"[99999A" + E + b"[1;2;3;4;5A" + E + b"[1:2A")
    # Far past the limit, in reads within the timeout: consumed to the final byte.
    seeds["long-csi"] = chunk(E + b"[" + b"9" * 1000 + b"A", GAP_MS) + chunk(b"z")
    seeds["long-ss3"] = chunk(E + b"O" + b"1;" * 100 + b"P", GAP_MS) + chunk(b"z")
    # Control strings of each kind, ended by ST and by BEL, one long; one split in slow pieces.
    strings = b""
    for opener in b"P]_^X":
        strings += E + bytes([opener]) + b"1;rgb:ffff/0000/0000" + E + b"\\"
        strings += E + bytes([opener]) + "é[A;5~".encode() + b"\x07"
    seeds["control-strings"] = chunk(strings + b"z")
    seeds["long-control-string"] = chunk(E + b"]" + b"q" * 2000 + b"\x07z" + E + b"P" + b"r" * 2000 + E + b"\\z")
    seeds["control-string-slowly"] = (chunk(E + b"]1", GAP_NONE, False) + chunk(b"1;rgb:", GAP_SECOND, False)
                                      + chunk(b"0000/1111", GAP_OVER, False) + chunk(E + b"\\" + E + b"[A", GAP_SECOND))
    seeds["unterminated-strings"] = (chunk(E + b"_typed away\rz") + chunk(E + b"Pmore" + E + b"x")
                                     + chunk(E + b"]0;title" + E, GAP_SECOND) + chunk(b"\\", GAP_OVER)
                                     + chunk(E + b"^lost forever", GAP_SECOND))
    # Alt with a string opener, then typing: in one read with it, in reads inside the reply
    # window, and after a stall; each opener, one after another.
    seeds["alt-opener-then-typing"] = b"".join(
        chunk(E + bytes([opener]) + b"ab") + chunk(b"c", GAP_OVER) + chunk(b"d\xc3", GAP_UNDER)
        + chunk(b"\xa9e", GAP_SECOND) for opener in b"P]_^X") + chunk(E + b"]x\r", GAP_SECOND)
    # ST's ESC with its "\" late: past the Escape timeout, and within it.
    seeds["late-string-terminator"] = (chunk(E + b"]0;abc" + E) + chunk(b"\\z", GAP_OVER)
                                       + chunk(E + b"P1$r" + E, GAP_SECOND) + chunk(b"\\z", GAP_UNDER))
    # C1 controls typed as UTF-8: CSI with parameters, SS3, strings ended by ST in both forms and
    # left to stall, other C1 controls.
    seeds["c1-in-utf8"] = (chunk(b"\xc2\x9b31m\xc2\x9bA\xc2\x8fP\xc2\x9d0;t\xc2\x9cz\xc2\x90x" + E + b"\\")
                           + chunk(b"\xc2\x9eabc", GAP_SECOND) + chunk(b"z\xc2\x85\xc2\x9c" + E + b"\xc2\x9b1;5C",
                                                                      GAP_SECOND))
    seeds["replies"] = chunk(E + b"[?2026;2$y" + E + b"]4;0;rgb:0000/0000/0000" + E + b"\\" + E + b"[?62;22c")
    seeds["cut-short"] = chunk(E + b"[1;\r" + E + b"O\x7f" + E + b"[\xc3\xa9" + E + b"[2 q" + E + b"[1$~")
    seeds["utf8"] = chunk("aé€ßñ░▒▓█⌂".encode() + b"\xc3" + b"\x80\xbf\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98\x80"
                          + b"\xc0\xaf\xff")
    seeds["controls"] = chunk(b"\x00\x01\x07\x08\x09\x0a\x0d\x7f\x1a\x03 ~")
    seeds["flood-typing"] = chunk(b"abcdefghijklmnop", FLOOD, False)
    seeds["flood-extended"] = chunk(E + b"[A" + E + b"x" + E + b"OP" + b"\xc3\xa9", FLOOD, False)
    seeds["flood-escape-pending"] = chunk(b"x" * 15 + E, FLOOD, False) + chunk(b"[", GAP_OVER)
    # The queue nearly full when a timed-out ESC [ gives its two keys: it fills to the last slot.
    # (The flood leaves 2,752 keys queued: it fills to 4,094, the reader takes half, and so on.)
    seeds["flood-fills-queue"] = (chunk(b"a" * 16, FLOOD, False) + chunk(b"b" * (16 * 83 + 5), GAP_NONE, False)
                                  + chunk(E + b"[", GAP_NONE, False) + chunk(b"c" * 16, FLOOD, False))
    return seeds


def write(target, seeds):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    write("fuzz_program", program_seeds())
    write("fuzz_key_decoder", decoder_seeds())
