#!/usr/bin/env python3
# telvo-apps show in tmux over the files given (the applications of a collection): each page
# full screen, the terminal's title (tmux's pane title) naming the file and "n of N" as Right and
# Left move between them; a pane made one row too small shows "telvo-apps needs a terminal of
# 80 x 25." and drops the keys typed meanwhile (q ends nothing); back at 80 x 25 the page is back,
# q ends it with status 0 and the title found before is put back.
#   show_check.py TELVO-APPS PATH  (PATH holds exactly the applications FILES...)
#   show_check.py TELVO-APPS PATH FILE...
import os, shlex, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Pane


def main():
    apps, path, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    pane = Pane()
    status_file = os.path.join(pane.work, "status")
    try:
        pane.t("select-pane", "-t", "test", "-T", "the shell's title")
        title = lambda: pane.t("display-message", "-p", "-t", "test", "#{pane_title}").strip()
        pane.line(f"{shlex.quote(apps)} show {shlex.quote(path)}; echo status=$? > {shlex.quote(status_file)}")

        def wait_title(want, seconds=10):
            deadline = time.time() + seconds
            while time.time() < deadline and title() != want:
                time.sleep(0.1)
            if title() != want:
                raise AssertionError(f"title {title()!r}, expected {want!r}")

        n = len(files)
        wait_title(f"telvo-apps: {files[0]} (1 of {n})")
        pane.wait_for("Handle", 10)
        if n > 1:
            pane.keys("Right")
            wait_title(f"telvo-apps: {files[1]} (2 of {n})")
            pane.keys("Left")
            wait_title(f"telvo-apps: {files[0]} (1 of {n})")
        pane.t("resize-window", "-t", "test", "-x", "80", "-y", "24")
        pane.wait_for("telvo-apps needs a terminal of 80 x 25.", 10)
        pane.text("q")
        time.sleep(0.5)
        if os.path.exists(status_file):
            raise AssertionError("q typed while the terminal was too small ended show")
        pane.t("resize-window", "-t", "test", "-x", "80", "-y", "25")
        pane.wait_for("Handle", 10)
        pane.text("q")
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(status_file):
            time.sleep(0.1)
        status = open(status_file).read().strip() if os.path.exists(status_file) else "none"
        if status != "status=0":
            raise AssertionError(f"show ended with {status}")
        wait_title("the shell's title")
    except AssertionError as fault:
        print(f"FAIL (show): {fault}")
        return 1
    finally:
        pane.close()
    print("show: PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
