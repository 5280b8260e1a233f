#!/usr/bin/env python3
# What the emulator suite runs inside the terminal, besides the program:
#   in_terminal.py ask FILE: the terminal's palette entries 0-15 and its cursor colour (OSC 4 and
#       OSC 12 queries, each fenced by DA1), one reply a line (empty where it does not answer), to
#       compare before the program and after it.
#   in_terminal.py calibrate DIR: every cell in reverse video, the cursor hidden; the size goes to
#       DIR/size, then DIR/calibrated is made and DIR/calibrated.go awaited (the picture taken).
#   in_terminal.py probe DIR: whether a palette write recolours cells already shown. Palette
#       entry 0 is set (OSC 4) and the screen filled with cells of background 0 (SGR 40): stage
#       DIR/probe1; then entry 0 is set again and nothing else is sent: stage DIR/probe2. Each
#       stage waits for its .go file; entry 0 is put back as it was at the end.
import fcntl, os, re, select, struct, sys, termios, time, tty

PROBE_COLOURS = ["rgb:20/40/60", "rgb:60/20/40"]
out = sys.stdout.fileno()
fd = sys.stdin.fileno()


def write(text):
    os.write(out, text.encode())


def stage(directory, name):
    open(os.path.join(directory, name), "w").close()
    deadline = time.time() + 30
    while not os.path.exists(os.path.join(directory, name + ".go")) and time.time() < deadline:
        time.sleep(0.05)


def query(q):
    """The terminal's reply to q, fenced by DA1: empty where it does not answer."""
    write(q + "\x1b[c")
    got = b""
    deadline = time.time() + 1.0
    while not got.endswith(b"c") or b"\x1b[?" not in got:
        left = deadline - time.time()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        got += os.read(fd, 256)
    return got.split(b"\x1b[?")[0].decode("latin-1")


def ask(path):
    queries = ["\x1b]4;%d;?\x1b\\" % i for i in range(16)] + ["\x1b]12;?\x1b\\"]
    replies = [query(q).replace("\x1b", "ESC").replace("\x07", "BEL") for q in queries]
    with open(path, "w") as f:
        f.write("\n".join(replies) + "\n")


def size():
    rows, cols = struct.unpack("HHHH", fcntl.ioctl(out, termios.TIOCGWINSZ, b"\0" * 8))[:2]
    return cols, rows


def fill(cols, rows, sgr):
    write("\x1b[?25l\x1b[%sm" % sgr)
    for r in range(rows):
        write("\x1b[%d;1H" % (r + 1) + " " * cols)
    write("\x1b[0m")


def calibrate(directory):
    cols, rows = size()
    with open(os.path.join(directory, "size"), "w") as f:
        f.write("%d %d\n" % (cols, rows))
    fill(cols, rows, "7")
    stage(directory, "calibrated")
    write("\x1b[0m\x1b[2J\x1b[H\x1b[?25h")


def probe(directory):
    cols, rows = size()
    # Entry 0 as it was, to be set back by value: urxvt and mlterm ignore OSC 104.
    m = re.search(r"\x1b\]4;0;(rgb:[0-9a-fA-F/]+)", query("\x1b]4;0;?\x1b\\"))
    restore = "\x1b]4;0;%s\x1b\\" % m.group(1) if m else "\x1b]104\x1b\\"
    write("\x1b]4;0;%s\x1b\\" % PROBE_COLOURS[0])
    fill(cols, rows, "40")
    stage(directory, "probe1")
    write("\x1b]4;0;%s\x1b\\" % PROBE_COLOURS[1])
    # xterm shows a palette change with its next output: a cursor move, which rewrites no cell.
    time.sleep(0.2)
    write("\x1b[H")
    stage(directory, "probe2")
    write(restore + "\x1b[0m\x1b[2J\x1b[H\x1b[?25h")


saved = termios.tcgetattr(fd)
tty.setraw(fd)
try:
    {"ask": ask, "calibrate": calibrate, "probe": probe}[sys.argv[1]](sys.argv[2])
finally:
    termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
