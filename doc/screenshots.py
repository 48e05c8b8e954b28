#!/usr/bin/python3
"""Makes the README's pictures from the real program in a real terminal: runs it in tmux,
records every byte it sends, replays them in a headless terminal (pyte) and draws the cells.

    doc/screenshots.py [path/to/quorvane]

Needs tmux and Debian's python3-pyte, python3-pil and fonts-dejavu-core.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyte
from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvane"))
OUT = os.path.join(ROOT, "doc", "screenshots")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
CELL_W, CELL_H, SIZE = 10, 20, 16

NAMED = {"black": "000000", "red": "cd0000", "green": "00cd00", "brown": "cdcd00",
         "blue": "0000ee", "magenta": "cd00cd", "cyan": "00cdcd", "white": "e5e5e5"}


def rgb(colour, default):
    if colour == "default":
        colour = default
    colour = NAMED.get(colour, colour)
    return tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


def render(screen, path):
    image = Image.new("RGB", (screen.columns * CELL_W, screen.lines * CELL_H), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    regular, bold = ImageFont.truetype(FONT, SIZE), ImageFont.truetype(BOLD, SIZE)
    for r in range(screen.lines):
        line = screen.buffer[r]
        for c in range(screen.columns):
            cell = line[c]
            fg, bg = rgb(cell.fg, "d0d0d0"), rgb(cell.bg, "000000")
            if cell.reverse:
                fg, bg = bg, fg
            x, y = c * CELL_W, r * CELL_H
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=bg)
            if cell.data.strip():
                draw.text((x, y + 1), cell.data, font=bold if cell.bold else regular, fill=fg)
    image.save(path)


class Session:
    def __init__(self, folder):
        self.socket = f"quorvane-shots-{os.getpid()}"
        self.log = os.path.join(folder, "output.log")
        command = (f"sleep 0.5; cd {folder} && "
                   f"exec env TERM=xterm-256color LANG=C.UTF-8 {BINARY} 2>/dev/null")
        self.tmux("start-server", ";", "new-session", "-d", "-x", "80", "-y", "24", command)
        self.tmux("pipe-pane", "-O", f"cat >> {self.log}")
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.ByteStream(self.screen)
        self.fed = 0

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def wait_for(self, text):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if text in self.tmux("capture-pane", "-p"):
                time.sleep(0.3)  # the rest of the screen
                return
            time.sleep(0.02)
        raise RuntimeError(f"never saw {text!r}")

    def shoot(self, name):
        with open(self.log, "rb") as out:
            out.seek(self.fed)
            data = out.read()
        self.fed += len(data)
        self.stream.feed(data)
        render(self.screen, os.path.join(OUT, name + ".png"))
        print("wrote", os.path.join("doc", "screenshots", name + ".png"))

    def close(self):
        self.tmux("kill-server")


def main():
    os.makedirs(OUT, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="quorvane-shots-")
    for name in os.listdir(os.path.join(ROOT, "quizzes")):
        if name != "MAINMENU":
            shutil.copy(os.path.join(ROOT, "quizzes", name), folder)
    session = Session(folder)
    try:
        session.wait_for("Press any key to continue.")
        session.shoot("title")
        session.keys("x")
        session.wait_for("QUIZZES ON THIS DISK")
        session.keys("Down", "Down")
        time.sleep(0.3)
        session.shoot("menu")
        session.keys("Up", "Up", "Enter")
        session.wait_for("SPACE=PICK UP")
        session.keys("Down", "Space", "Down", "Down")
        session.wait_for("DROP ANSWER")
        session.shoot("board")
        session.keys("Space", "Escape")
        session.wait_for("Out of")
        session.keys("x")
        session.wait_for("Press RETURN")
        session.keys("Enter")
        session.wait_for("PRESS RETURN WHEN READY")
        session.shoot("review")
    finally:
        session.close()
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
