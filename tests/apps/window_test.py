#!/usr/bin/env python3
# The window's picture: telvo-appgen runs in its VGA window under Xvfb (keys through xdotool), and
# every role's form is filled in as in roles_test.py (ASCII only, which xdotool types on any
# keymap) and saved; at each save prompt Ctrl-F5 writes the window's picture. Then
# `telvo-apps export --to png` of each saved file must be that picture pixel for pixel, the prompt
# row (pixel rows 192-207, with the cursor) aside; and `telvo-apps show --window` must show the
# very picture of the export, all of it.
#   with-xvfb 1600x1200x24 window_test.py PATH-TO-telvo-appgen PATH-TO-telvo-apps
import glob, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from roles_test import ROLES, lengths, typed, rgb_pixels

for tool in ("xdotool", "convert"):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed (Debian xdotool, imagemagick): the window test is skipped")
        sys.exit(77)


def ascii_only(text):
    return text.replace("é", "e")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


class Window:
    def __init__(self, command, cwd):
        self.cwd = cwd
        self.process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.id = ""
        for _ in range(100):
            self.id = xdotool("search", "--onlyvisible", "--name", "^telvo-appgen$").split("\n")[0]
            if self.id:
                break
            if self.process.poll() is not None:
                raise AssertionError(f"the window did not open (status {self.process.returncode}): "
                                     f"{self.process.stderr.read()}")
            time.sleep(0.1)
        if not self.id:
            raise AssertionError("no window titled telvo-appgen")

    def keys(self, *keys):
        xdotool("windowfocus", "--sync", self.id)
        xdotool("key", "--delay", "30", *keys)

    def type(self, text):
        xdotool("windowfocus", "--sync", self.id)
        xdotool("type", "--delay", "8", text)

    def picture(self):
        """Ctrl-F5, and the picture it wrote."""
        before = set(glob.glob(os.path.join(self.cwd, "telvo-appgen-*.png")))
        self.keys("ctrl+F5")
        for _ in range(100):
            new = set(glob.glob(os.path.join(self.cwd, "telvo-appgen-*.png"))) - before
            if new:
                time.sleep(0.2)  # the file takes its name only when complete; let the name settle
                return new.pop()
            time.sleep(0.1)
        raise AssertionError("Ctrl-F5 wrote no picture")


def wait_for(path, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == 2000:
            return True
        time.sleep(0.1)
    return False


def main():
    appgen, apps = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    if not os.environ.get("DISPLAY"):
        print("FAIL: no DISPLAY: run this test through tests/support/with-xvfb")
        return 1
    work = tempfile.mkdtemp()
    failures = []
    try:
        window = Window([appgen, "--window", "--aspect", "square"], work)
        time.sleep(5)  # the splash, then the key wait
        window.keys("space")
        time.sleep(9)  # the intro and the start-up pauses
        pictures = {}
        for r, role in enumerate(ROLES):
            window.keys("Right")
            time.sleep(1.5)  # the title slides
            window.keys("Return")
            time.sleep(0.8)  # the form slides in
            for i, length in enumerate(lengths(role)):
                text = ascii_only(typed(r, i, length))
                if text:
                    window.type(text)
                window.keys("Return")
            time.sleep(1)
            pictures[role] = window.picture()
            window.keys("y")
            name = os.path.join(work, f"{typed(r, 0, lengths(role)[0])[:2]}-{role}.app")
            if not wait_for(name, 10):
                failures.append(f"{role}: no application saved")
                continue
            time.sleep(0.8)  # the form slides away
            got = subprocess.run([apps, "export", "--to", "png", "--out", os.path.join(work, "exports"), name],
                                 capture_output=True, text=True)
            exported = os.path.join(work, "exports", os.path.basename(name)[:-4] + ".png")
            if got.returncode != 0:
                failures.append(f"{role}: export status {got.returncode}: {got.stderr}")
                continue
            a, b = rgb_pixels(pictures[role]), rgb_pixels(exported)
            if len(a) != 720 * 400 * 3 or len(b) != len(a):
                failures.append(f"{role}: pictures of {len(a) // 3} and {len(b) // 3} pixels")
                continue
            row_bytes = 720 * 3
            apart = [y for y in range(400) if not 192 <= y < 208 and a[y * row_bytes:(y + 1) * row_bytes] !=
                     b[y * row_bytes:(y + 1) * row_bytes]]
            if apart:
                failures.append(f"{role}: the export differs from the window's picture in pixel rows {apart[:8]}...")
        window.keys("Right")
        time.sleep(1.5)
        window.keys("Return")
        time.sleep(2)
        window.keys("space")
        time.sleep(1.5)  # the exit screen ends; the window holds the sign-off until a key
        window.keys("space")
        window.process.wait(10)

        # show --window: the window's picture of the page is the export, every pixel.
        name = os.path.join(work, f"{typed(2, 0, lengths('Coder')[0])[:2]}-Coder.app")
        shown_dir = os.path.join(work, "shown")
        os.mkdir(shown_dir)
        viewer = Window([apps, "show", "--window", name], shown_dir)
        time.sleep(1)
        picture = viewer.picture()
        viewer.keys("q")
        status = viewer.process.wait(10)
        if status != 0:
            failures.append(f"show --window ended with status {status}")
        exported = os.path.join(work, "exports", "H2-Coder.png")
        if rgb_pixels(picture) != rgb_pixels(exported):
            failures.append("show --window's picture is not the export's")
    except AssertionError as error:
        failures.append(str(error))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("PASS: the exports are the window's pictures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
