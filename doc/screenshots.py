#!/usr/bin/python3
"""Makes the README's pictures from the real program in a real terminal: runs it in tmux,
records every byte it sends, replays them in a headless terminal (pyte) and draws the cells.

    doc/screenshots.py [path/to/quorvane]

Needs tmux and Debian's python3-pyte, python3-pil and fonts-dejavu-core.
"""
import os
import shutil
import sys
import tempfile

import pyte
from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
from tmux_pane import Pane  # noqa: E402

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
    """The program in tmux, with every byte it sends replayed into a headless terminal."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "output.log")
        self.pane = Pane(folder, BINARY, record=self.log)
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.ByteStream(self.screen)
        self.fed = 0

    def keys(self, *names):
        self.pane.keys(*names)

    def wait_for(self, text):
        self.pane.wait_for(text)
        self.pane.settle()  # the rest of the screen

    def shoot(self, name):
        with open(self.log, "rb") as out:
            out.seek(self.fed)
            data = out.read()
        self.fed += len(data)
        self.stream.feed(data)
        render(self.screen, os.path.join(OUT, name + ".png"))
        print("wrote", os.path.join("doc", "screenshots", name + ".png"))

    def close(self):
        self.pane.close()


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
        before = session.pane.screen(colours=True)
        session.keys("Down", "Down")
        session.pane.wait_for_change(before)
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
