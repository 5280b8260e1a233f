#!/usr/bin/env python3
# Asks the terminal it runs in for its palette entries 0-15 and its cursor colour (OSC 4 and
# OSC 12 queries, fenced by DA1), and writes the replies, one a line, to the file named: what the
# emulator suite compares before the program and after it. A terminal that does not answer a
# query leaves its line empty.
import os, select, sys, termios, time, tty

queries = ["\x1b]4;%d;?\x1b\\" % i for i in range(16)] + ["\x1b]12;?\x1b\\"]
fd = sys.stdin.fileno()
saved = termios.tcgetattr(fd)
tty.setraw(fd)
replies = []
try:
    for q in queries:
        os.write(sys.stdout.fileno(), (q + "\x1b[c").encode())
        got = b""
        deadline = time.time() + 1.0
        while not got.endswith(b"c") or b"\x1b[?" not in got:
            left = deadline - time.time()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            got += os.read(fd, 256)
        body = got.split(b"\x1b[?")[0]
        replies.append(body.decode("latin-1").replace("\x1b", "ESC").replace("\x07", "BEL"))
finally:
    termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
with open(sys.argv[1], "w") as out:
    out.write("\n".join(replies) + "\n")
