#!/usr/bin/env python3
"""Measures the built program in a real terminal (tmux): processor time while it waits for a
key, how soon the screen answers Esc, and how many bytes each board keystroke sends against the
number of cells that changed.

    bench/run [path/to/quorvane]

Needs tmux and Debian's python3-pyte (a headless terminal that reads the bytes the program sent).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvane"))
TICKS = os.sysconf("SC_CLK_TCK")


class Terminal:
    def __init__(self, folder, columns=80, rows=24, delay=0.0):
        self.socket = f"quorvane-bench-{os.getpid()}"
        command = (f"sleep {delay}; cd {folder} && "
                   f"exec env TERM=xterm-256color LANG=C.UTF-8 {BINARY} 2>/dev/null")
        self.tmux("start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                  "new-session", "-d", "-x", str(columns), "-y", str(rows), command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", "-N", *(["-e"] if colours else []))

    def pid(self):
        return int(self.tmux("display-message", "-p", "#{pane_pid}").strip())

    def wait_for(self, text, seconds=15):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.screen():
                return time.monotonic()
            time.sleep(0.001)
        raise RuntimeError(f"never saw {text!r}:\n{self.screen()}")

    def close(self):
        self.tmux("kill-server")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def idle_cpu(term, seconds=5.0):
    pid = term.pid()
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds * 100


def snapshot(screen):
    return {(r, c): (cell.data, cell.fg, cell.bg, cell.bold, cell.reverse)
            for r, line in screen.buffer.items() for c, cell in line.items()}


def changed_cells(before, after):
    blank = (" ", "default", "default", False, False)
    return sum(1 for key in set(before) | set(after) if before.get(key, blank) != after.get(key, blank))


def quiz_folder():
    folder = tempfile.mkdtemp(prefix="quorvane-bench-")
    for name in os.listdir(os.path.join(ROOT, "quizzes")):
        shutil.copy(os.path.join(ROOT, "quizzes", name), folder)
    # The successor would take the terminal; the bench stops at the farewell.
    os.remove(os.path.join(folder, "MAINMENU"))
    return folder


def to_board(term, entry_downs):
    term.wait_for("Press any key to continue.")
    term.keys("x")
    term.wait_for("QUIZZES ON THIS DISK")
    term.keys(*(["Down"] * entry_downs), "Enter")
    term.wait_for("SPACE=PICK UP")


def bench_waiting():
    folder = quiz_folder()
    term = Terminal(folder)
    results = {}
    try:
        term.wait_for("Press any key to continue.")
        results["title"] = idle_cpu(term)
        term.keys("x")
        term.wait_for("QUIZZES ON THIS DISK")
        results["menu"] = idle_cpu(term)
        term.keys("Enter")
        term.wait_for("SPACE=PICK UP")
        results["board"] = idle_cpu(term)
        term.keys("Space")
        term.wait_for("DROP ANSWER")
        results["board, carrying"] = idle_cpu(term)
        term.keys("Space", "Escape")
        term.wait_for("Press any key to continue.")
        results["score"] = idle_cpu(term)
        term.keys("x")
        time.sleep(0.3)
        if "Press RETURN" in term.screen():
            results["typing a line"] = idle_cpu(term)
    finally:
        term.close()
        shutil.rmtree(folder)
    return results


def bench_escape(runs=10):
    """Milliseconds from Esc to the screen that answers it, on the board and on the menu."""
    board, menu = [], []
    for _ in range(runs):
        folder = quiz_folder()
        term = Terminal(folder)
        try:
            to_board(term, 0)
            start = time.monotonic()
            term.keys("Escape")
            board.append((term.wait_for("Out of") - start) * 1000)
            term.keys("x")
            while "QUIZZES ON THIS DISK" not in term.screen():
                if "Press RETURN" in term.screen() or "PRESS RETURN" in term.screen():
                    term.keys("Enter")
                time.sleep(0.05)
            time.sleep(0.2)
            start = time.monotonic()
            term.keys("Escape")
            menu.append((term.wait_for("GOODBYE") - start) * 1000)
        finally:
            term.close()
            shutil.rmtree(folder)
    return sorted(board)[len(board) // 2], max(board), sorted(menu)[len(menu) // 2], max(menu)


def bench_bytes():
    """Bytes the terminal receives per board keystroke, against the cells that changed, read by
    a headless terminal fed with the very same bytes."""
    import pyte

    folder = quiz_folder()
    log = os.path.join(folder, "output.log")
    # The program starts only once the whole output stream is being recorded.
    term = Terminal(folder, delay=0.5)
    term.tmux("pipe-pane", "-O", f"cat >> {log}")
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    fed = 0

    def feed():
        nonlocal fed
        with open(log, "rb") as out:
            out.seek(fed)
            data = out.read()
        fed += len(data)
        stream.feed(data)
        return len(data)

    rows = []
    try:
        to_board(term, 5)  # the 20-item quiz
        time.sleep(0.3)
        feed()
        keys = ["Down", "Down", "Down", "Up", "Space", "Down", "Down", "Down", "Space",
                "Down", "Space", "Up", "Up", "Space", "x", "Down"]
        for key in keys:
            before_screen = term.screen()
            before = snapshot(screen)
            term.keys(key)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline and term.screen() == before_screen:
                time.sleep(0.005)
            time.sleep(0.1)  # let the whole update arrive
            sent = feed()
            rows.append((key, changed_cells(before, snapshot(screen)), sent))
    finally:
        term.close()
        shutil.rmtree(folder)
    return rows


def shell_terminal(folder):
    term = Terminal.__new__(Terminal)
    term.socket = f"quorvane-bench-{os.getpid()}"
    term.tmux("start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
              "new-session", "-d", "-x", "80", "-y", "24",
              f"cd {folder} && exec env PS1='$ ' TERM=xterm-256color LANG=C.UTF-8 sh")
    term.wait_for("$")
    return term


def bench_start(bare, runs=10):
    """Milliseconds from the command line's Return to the first screen, and peak memory."""
    results = {}
    for name, command, ready, leave in (
            ("quorvane", BINARY, "Press any key to continue.", ["x", "Escape"]),
            ("bare curses", bare, "bare curses ready", ["x"])):
        times, peaks = [], []
        for _ in range(runs):
            folder = quiz_folder()
            term = shell_terminal(folder)
            try:
                term.tmux("send-keys", "-l", f"/usr/bin/time -f %M -o rss.txt {command} 2>/dev/null")
                start = time.monotonic()
                term.keys("Enter")
                times.append((term.wait_for(ready) - start) * 1000)
                for key in leave:
                    time.sleep(0.1)
                    term.keys(key)
                deadline = time.monotonic() + 10
                path = os.path.join(folder, "rss.txt")
                while time.monotonic() < deadline and not (os.path.exists(path) and os.path.getsize(path)):
                    time.sleep(0.02)
                with open(path) as rss:
                    peaks.append(int(rss.read().split()[-1]) / 1024)
            finally:
                term.close()
                shutil.rmtree(folder)
        results[name] = (sorted(times)[runs // 2], sorted(peaks)[runs // 2])
    return results


def main():
    if not os.path.exists(BINARY):
        sys.exit(f"no program at {BINARY}; build it first")
    print("Processor time while waiting 5 s for a key (goal: 0 %)")
    for screen, percent in bench_waiting().items():
        print(f"  {screen:18} {percent:5.2f} %")
    board_median, board_max, menu_median, menu_max = bench_escape()
    print("Esc to the screen's answer, 10 runs (goal: under 50 ms)")
    print(f"  board -> score    median {board_median:5.1f} ms, worst {board_max:5.1f} ms")
    print(f"  menu -> farewell  median {menu_median:5.1f} ms, worst {menu_max:5.1f} ms")
    bare = os.path.join(os.path.dirname(BINARY), "bare_curses")
    if os.path.exists(bare):
        start = bench_start(bare)
        print("Start to the first screen, and peak memory (median of 10; goals 1.5x and 1.25x)")
        for name, (ms, mib) in start.items():
            print(f"  {name:12} {ms:6.1f} ms  {mib:5.2f} MiB")
        (q_ms, q_mib), (b_ms, b_mib) = start["quorvane"], start["bare curses"]
        print(f"  ratio        {q_ms / b_ms:6.2f} x   {q_mib / b_mib:5.2f} x")
    else:
        print(f"(no {bare}: `cmake --build build --target bare_curses` for the start-up figures)")
    print("Bytes sent per board keystroke (goal: at most 4 per changed cell, never a repaint)")
    total_cells = total_bytes = 0
    for key, changed, sent in bench_bytes():
        ratio = f"{sent / changed:4.2f}" if changed else "  - "
        print(f"  {key:6} {changed:4} cells changed {sent:5} bytes  {ratio} bytes/cell")
        total_cells += changed
        total_bytes += sent
    if total_cells:
        print(f"  all    {total_cells:4} cells changed {total_bytes:5} bytes  "
              f"{total_bytes / total_cells:4.2f} bytes/cell")


if __name__ == "__main__":
    main()
