#!/usr/bin/env python3
"""The terminal's own times for the page's benchmark: the program on a pseudo-terminal of
80 x 25, its frames (each one synchronized update) timed as they reach the pty; the intro (its
first frame to the last before the two-second caption), 100 carousel passes, and the title
slide after Right (its first frame in the band, rows 1-12, to its last). Prints JSON.
Usage: terminal_pacing.py PROGRAM"""
import fcntl, json, os, pty, re, select, struct, sys, termios, time

program = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.environ.update(TERM='xterm-256color', COLORTERM='truecolor')
    os.execv(program, [program])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
begin, end = b'\x1b[?2026h', b'\x1b[?2026l'
frames = []  # (time, bytes)
buffer = b''
text = b''


def pump(seconds):
    global buffer, text
    until = time.monotonic() + seconds
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        now = time.monotonic()
        data = os.read(fd, 65536)
        text = (text + data)[-20000:]
        buffer += data
        while True:
            b = buffer.find(begin)
            e = buffer.find(end, b + 1) if b >= 0 else -1
            if b < 0 or e < 0:
                break
            frames.append((now, buffer[b:e]))
            buffer = buffer[e + len(end):]


def wait_for(needle, seconds):
    until = time.monotonic() + seconds
    while needle not in text:
        if time.monotonic() > until:
            raise SystemExit(f'timed out waiting for {needle!r}')
        pump(0.05)


def top_row(frame):
    rows = [int(m.group(1)) for m in re.finditer(rb'\x1b\[(\d+);\d+H', frame)]
    return min(rows) if rows else None


wait_for(b'Press any key', 15)
pump(0.5)
key_at = time.monotonic()
os.write(fd, b'x')
pump(16)
times = [t for t, _ in frames]
silences = [i for i in range(1, len(times)) if times[i] > key_at and times[i] - times[i - 1] >= 0.9]
intro_ms = (times[silences[1] - 1] - times[silences[0]]) * 1000
passes_ms = (times[silences[2] + 100] - times[silences[2]]) * 1000 if len(times) > silences[2] + 100 else None
right_at = time.monotonic()
os.write(fd, b'\x1b[C')
pump(1)
band = [t for t, f in frames if t > right_at and (top_row(f) or 99) <= 12]
slide_ms = (band[-1] - band[0]) * 1000 if band else None
os.kill(pid, 9)
print(json.dumps({'intro_ms': intro_ms, 'passes_ms': passes_ms, 'slide_ms': slide_ms}))
