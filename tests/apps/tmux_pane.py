# A tmux server of a test's own, and the cells of its pane read back from capture-pane -e: what
# the terminal tests of telvo-apps drive the programs with and compare screens by.
import os, random, re, shutil, subprocess, sys, tempfile, time


class Pane:
    def __init__(self, columns=80, rows=25):
        if shutil.which("tmux") is None:
            print("tmux is not installed (Debian tmux): the terminal test is skipped")
            sys.exit(77)
        self.socket = f"telvo-apps-{os.getpid()}-{random.randrange(1 << 30)}"
        self.work = tempfile.mkdtemp()
        env = f'env -i PATH="{os.environ["PATH"]}" HOME="{self.work}" LC_ALL=C.UTF-8 TERM=xterm-256color ' \
              f"PS1='$ ' bash --norc --noprofile"
        self.t("-f", "/dev/null", "new-session", "-d", "-s", "test", "-x", str(columns), "-y", str(rows), env)
        self.wait_for("$", 10)

    def t(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check, capture_output=True,
                              text=True, encoding="utf-8", errors="replace").stdout

    def close(self):
        self.t("kill-server", check=False)
        shutil.rmtree(self.work, ignore_errors=True)

    def keys(self, *keys):
        self.t("send-keys", "-t", "test", *keys)

    def text(self, string):
        self.t("send-keys", "-t", "test", "-l", string)

    def line(self, command):
        self.text(command)
        self.keys("Enter")

    def rows(self):
        return self.t("capture-pane", "-p", "-t", "test").split("\n")

    def wait_for(self, text, seconds, row=None):
        deadline = time.time() + seconds
        while time.time() < deadline:
            rows = self.rows()
            shown = rows[row - 1] if row is not None and row - 1 < len(rows) else "\n".join(rows)
            if text in shown:
                return
            time.sleep(0.1)
        raise AssertionError(f'no "{text}" after {seconds}s' + (f" on row {row}" if row else "") +
                             "\n--- pane:\n" + "\n".join(self.rows()))

    def cells(self):
        """The pane as rows of (character, foreground, background); colours as tmux keeps them."""
        return parse_capture(self.t("capture-pane", "-p", "-e", "-N", "-t", "test"))


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_capture(text):
    rows = []
    fg, bg = None, None
    for line in text.split("\n"):
        row = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] if m.group(1) else [0]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg, bg = None, None
                    elif p in (38, 48) and i + 1 < len(params):
                        if params[i + 1] == 5:
                            colour = ("256", params[i + 2])
                            i += 2
                        else:
                            colour = ("rgb", tuple(params[i + 2:i + 5]))
                            i += 4
                        if p == 38:
                            fg = colour
                        else:
                            bg = colour
                    elif 30 <= p <= 37 or 90 <= p <= 97:
                        fg = ("16", p)
                    elif 40 <= p <= 47 or 100 <= p <= 107:
                        bg = ("16", p)
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    i += 1
                at = m.end()
                continue
            row.append((line[at], fg, bg))
            at += 1
        rows.append(row)
    return rows


def shown(cell):
    """What a cell shows: a blank shows its background alone."""
    character, fg, bg = cell
    return (" ", None, bg) if character == " " else cell


def differences(a, b, rows, columns=80, skip_rows=()):
    found = []
    for r in range(rows):
        if r + 1 in skip_rows:
            continue
        for c in range(columns):
            ca = shown(a[r][c]) if r < len(a) and c < len(a[r]) else (" ", None, None)
            cb = shown(b[r][c]) if r < len(b) and c < len(b[r]) else (" ", None, None)
            if ca != cb:
                found.append(f"column {c + 1}, row {r + 1}: {ca} against {cb}")
    return found
