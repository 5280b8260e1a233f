#!/usr/bin/env python3
"""Runs a program on a terminal that shows code page 437, inside the UTF-8 terminal this runs in:
a pseudo-terminal of the same size, whose output is turned from code page 437 into UTF-8 (by
Python's own cp437 codec) and whose keyboard input is turned from UTF-8 into code page 437.

    cp437_terminal.py PROGRAM [ARGUMENT...]

The exit status is the program's (128 + N when signal N ended it). A new size of this terminal is
passed on to the program's, as a terminal emulator passes on its window's. (luit would do this, but the one Debian ships knows code page
437 only as a charset, not as an encoding it can be started in.)"""
import codecs
import fcntl
import os
import select
import signal
import sys
import termios
import tty


def main():
    size = fcntl.ioctl(sys.stdin.fileno(), termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = os.forkpty()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)
    os.kill(pid, signal.SIGWINCH)

    def resized(*_):
        # The kernel tells the program's foreground group of the new size (SIGWINCH).
        fcntl.ioctl(master, termios.TIOCSWINSZ, fcntl.ioctl(sys.stdin.fileno(), termios.TIOCGWINSZ, b"\0" * 8))

    signal.signal(signal.SIGWINCH, resized)
    saved = termios.tcgetattr(sys.stdin.fileno())
    tty.setraw(sys.stdin.fileno())
    typed = codecs.getincrementaldecoder("utf-8")(errors="ignore")
    try:
        while True:
            ready, _, _ = select.select([master, sys.stdin.fileno()], [], [])
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                os.write(sys.stdout.fileno(), data.decode("cp437").encode("utf-8"))
            if sys.stdin.fileno() in ready:
                data = os.read(sys.stdin.fileno(), 4096)
                if not data:
                    break
                os.write(master, typed.decode(data).encode("cp437", errors="ignore"))
    finally:
        termios.tcsetattr(sys.stdin.fileno(), termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))  # as a shell tells it
    sys.exit(os.WEXITSTATUS(status))


main()
