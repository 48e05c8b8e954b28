#!/usr/bin/env python3
"""Measures the built program in a real terminal (tmux): processor time while it waits for a
key, how soon the screen answers Esc, the work and the bytes of each keystroke (against the
fewest bytes a perfect updater would send), start-up and memory.

    bench/run [path/to/quorvane]

Needs tmux and Debian's python3-pyte (a headless terminal that reads the bytes the program sent).
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from tmux_pane import Classroom, Pane

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvane"))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def idle_cpu(term, seconds=5.0):
    pid = term.pid()
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds * 100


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
    term = Pane(folder, BINARY)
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
        before = term.screen(colours=True)
        term.keys("x")
        term.wait_for_change(before)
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
        term = Pane(folder, BINARY)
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
            term.settle()
            start = time.monotonic()
            term.keys("Escape")
            menu.append((term.wait_for("GOODBYE") - start) * 1000)
        finally:
            term.close()
            shutil.rmtree(folder)
    return sorted(board)[len(board) // 2], max(board), sorted(menu)[len(menu) // 2], max(menu)


class Recorded:
    """The bytes a recorded pane has sent, fed in turn to a headless screen of its size."""

    def __init__(self, log, columns, rows):
        import pyte

        from byte_floor import Screen

        self.log, self.fed = log, 0
        self.screen = Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)

    def feed(self):
        """Feeds the bytes sent since the last feed; returns how many there were."""
        with open(self.log, "rb") as out:
            out.seek(self.fed)
            data = out.read()
        self.fed += len(data)
        self.stream.feed(data)
        return len(data)


def bench_bytes():
    """Bytes the terminal receives per keystroke, against the floor: what a perfect updater would
    send for the same change, both read from a headless terminal fed with the very bytes sent.
    Ends with the program suspended and continued, which repaints the whole screen: the cells
    must be the same as those the updates left."""
    from byte_floor import Screen, floor_bytes, same_sight

    folder = quiz_folder()
    log = os.path.join(folder, "output.log")
    term = Pane(folder, BINARY, record=log)
    recorded = Recorded(log, 80, 24)
    screen, feed = recorded.screen, recorded.feed

    blank = Screen(80, 24)
    rows = []
    same_after_repaint = None
    try:
        term.wait_for("Press any key to continue.")
        term.settle()
        feed()
        screens = [screen.snapshot()]
        steps = [("title -> menu", "x", "QUIZZES ON THIS DISK")]
        steps += [("menu move", key, None) for key in ["Down", "Down", "Down", "Down", "Up", "Up"]]
        # Several screens: the shuffle is shown on the way.
        steps += [("menu -> board*", "Enter", "SPACE=PICK UP")]
        steps += [("board move", key, None) for key in ["Down", "Down", "Down", "Up"]]
        steps += [("pick up", "Space", "SPACE = DROP ANSWER")]
        steps += [("carry move", key, None) for key in ["Down", "Down", "Down", "Up"]]
        steps += [("drop", "Space", "SPACE=PICK UP")]
        steps += [("board move", "Down", None), ("pick up", "Space", "SPACE = DROP ANSWER"),
                  ("carry move", "Down", None), ("drop", "Space", "SPACE=PICK UP")]
        for kind, key, text in steps:
            before_screen = term.screen(colours=True)
            before = screen.snapshot()
            term.keys(key)
            if text:
                term.wait_for(text)
            term.wait_for_change(before_screen)
            sent = feed()
            cursor = (before.cursor.y, before.cursor.x)
            pen = before.cursor.attrs
            floor = floor_bytes(before, screen, cursor, (screen.cursor.y, screen.cursor.x),
                                (pen.fg, pen.bg, pen.bold, pen.reverse))
            repaint = 7 + floor_bytes(blank, screen, (0, 0), (screen.cursor.y, screen.cursor.x))
            # A perfect updater may also clear the screen and draw it whole.
            floor = min(floor, repaint)
            rows.append((kind, sent, floor, repaint))
            screens.append(screen.snapshot())
        before = screen.snapshot()
        pid = term.pid()
        os.kill(pid, signal.SIGTSTP)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                    break
            time.sleep(0.01)
        feed()
        os.kill(pid, signal.SIGCONT)
        term.settle(0.3)
        feed()
        same_after_repaint = all(same_sight(screen.buffer[r][c], before.buffer[r][c])
                                 for r in range(24) for c in range(80))
    finally:
        term.close()
        shutil.rmtree(folder)
    by_curses = curses_bytes(screens, 80, 24) or [None] * len(rows)
    return [row + (curses,) for row, curses in zip(rows, by_curses)], same_after_repaint


REPLAY = os.path.join(os.path.dirname(BINARY), "replay_curses")


def write_screens(path, screens):
    """`screens` (pyte screens of one size) as `bench/replay_curses.cpp` reads them."""
    from byte_floor import colour_index

    columns, rows = screens[0].columns, screens[0].lines
    lines = [f"{columns} {rows} {len(screens)}"]
    for screen in screens:
        lines.append(f"{screen.cursor.y} {screen.cursor.x} {0 if screen.cursor.hidden else 1}")
        for r in range(rows):
            lines.append(" ".join(
                f"{ord(cell.data[0]) if cell.data else 0},{colour_index(cell.fg)},"
                f"{colour_index(cell.bg)},{(1 if cell.bold else 0) | (2 if cell.reverse else 0)}"
                for cell in (screen.buffer[r][c] for c in range(columns))))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def curses_bytes(screens, columns, rows):
    """The bytes ncurses sends for each change between `screens` (pyte screens of that size),
    one after another: a bare ncurses program replays them, one per key, in tmux."""
    if not os.path.exists(REPLAY):
        return None
    folder = quiz_folder()
    write_screens(os.path.join(folder, "screens.txt"), screens)
    log = os.path.join(folder, "output.log")
    term = Pane(folder, f"{REPLAY} screens.txt", columns=columns, rows=rows, record=log)
    sizes = []
    try:
        term.wait_for("replay ready")
        for _ in screens:
            term.keys("x")
            term.settle(0.2)
            sizes.append(os.path.getsize(log))
        term.keys("x")
        term.wait_ended()
    finally:
        term.close()
        shutil.rmtree(folder)
    return [after - before for before, after in zip(sizes, sizes[1:])]


def bench_screen_changes():
    """Bytes of each change between screens of a whole turn against the floor, and menu ->
    board on a 200x60 terminal: what was sent, read back from a headless terminal fed the bytes,
    against what a perfect updater would send (`byte_floor.py`). The shuffle screen stands
    between the menu and the board for half a second, and the review of the missed items a
    second before its prompt: each is a change of its own."""
    from byte_floor import floor_bytes, visibility_cost

    results, changes, curses_bytes_of = [], [], []
    # (label, key or None for no key, text that ends the change, seconds of quiet after it)
    to_board = [("menu -> shuffle", "Enter", "ALL DONE SHUFFLING.", 0.05),
                ("shuffle -> board", None, "SPACE=PICK UP", 0.5)]
    turn = [("title -> menu", "x", "QUIZZES ON THIS DISK", 1.5)] + to_board + [
            ("board -> score", "Escape", "Out of", 1.5),
            ("score -> missed", "x", "Press RETURN", 1.5),
            ("missed -> review", "Enter", "+" * 39, 0.3),
            ("review -> its prompt", None, "PRESS RETURN WHEN READY", 1.5),
            ("review -> menu", "Enter", "QUIZZES ON THIS DISK", 1.5),
            # The farewell stands 0.8 s; after it come the bytes that leave the screen.
            ("menu -> farewell", "Escape", "GOODBYE", 0.3)]
    large = [("title -> menu", "x", "QUIZZES ON THIS DISK", 1.5)] + to_board
    for columns, rows, steps in ((80, 24, turn), (200, 60, large)):
        folder = quiz_folder()
        log = os.path.join(folder, "output.log")
        term = Pane(folder, BINARY, columns=columns, rows=rows, record=log)
        recorded = Recorded(log, columns, rows)
        screen, feed = recorded.screen, recorded.feed

        try:
            term.wait_for("Press any key to continue.")
            term.settle(0.3)
            for kind, key, text, quiet in steps:
                feed()
                before = screen.snapshot()
                cursor, pen = (screen.cursor.y, screen.cursor.x), screen.cursor.attrs
                hidden = screen.cursor.hidden
                if key:
                    term.keys(key)
                term.wait_for(text)
                term.settle(quiet)
                sent = feed()
                after = screen.snapshot()
                label = kind if columns == 80 else f"{kind} ({columns}x{rows})"
                # The floor is found once the run is over: it takes longer than the shuffle
                # screen stands.
                changes.append((label, sent, before, after, cursor,
                                (screen.cursor.y, screen.cursor.x),
                                (pen.fg, pen.bg, pen.bold, pen.reverse),
                                visibility_cost(hidden, screen.cursor.hidden)))
        finally:
            term.close()
            shutil.rmtree(folder)
        # The bare ncurses program's bytes for the same screens, in turn.
        session = [change for change in changes if change[2].columns == columns]
        by_curses = curses_bytes([session[0][2]] + [change[3] for change in session], columns,
                                 rows) or [None] * len(session)
        curses_bytes_of.extend(by_curses)
    for (label, sent, before, after, cursor, end, pen, visibility), curses in zip(
            changes, curses_bytes_of):
        results.append((label, sent, floor_bytes(before, after, cursor, end, pen) + visibility,
                        curses))
    return results


def curses_burst(screens, count):
    """The bytes ncurses sends when `count` keys arrive at once and each asks for the next of
    `screens` (pyte screens of 80x24, the first drawn before the burst, the others in turn)."""
    if not os.path.exists(REPLAY):
        return None
    sequence = [screens[0]] + [screens[1:][k % (len(screens) - 1)] for k in range(count)]
    folder = quiz_folder()
    write_screens(os.path.join(folder, "screens.txt"), sequence)
    log = os.path.join(folder, "output.log")
    term = Pane(folder, f"{REPLAY} screens.txt", record=log)
    try:
        term.wait_for("replay ready")
        term.keys("x")
        term.settle(0.3)
        before = os.path.getsize(log)
        term.keys(*(["x"] * count))
        term.settle(0.5)
        sent = os.path.getsize(log) - before
        term.keys("x")
        term.wait_ended()
    finally:
        term.close()
        shutil.rmtree(folder)
    return sent


def bench_burst(count=101, baud=9600):
    """A held key: `count` arrows in one burst on the menu and on the board (101, so that on a
    board of 5, 10 or 20 items the highlight does not end where it began). Bytes sent against
    one full repaint's floor, and how long a reader at `baud` takes to show the final screen
    (ten bits a byte), against the time the floor's bytes take; and the bytes ncurses sends for
    the same burst, its screens those the program showed for one arrow at a time."""
    import pyte

    from byte_floor import Screen, floor_bytes

    def shown(log):
        screen = Screen(80, 24)
        with open(log, "rb") as out:
            pyte.ByteStream(screen).feed(out.read())
        return screen

    results = {}
    for name, steps in {"menu": [("x", "QUIZZES ON THIS DISK")],
                        "board": [("x", "QUIZZES ON THIS DISK"), ("Enter", "SPACE=PICK UP")]}.items():
        folder = quiz_folder()
        log = os.path.join(folder, "output.log")
        term = Pane(folder, BINARY, record=log)
        try:
            term.wait_for("Press any key to continue.")
            for key, text in steps:
                term.keys(key)
                term.wait_for(text)
            term.settle(0.3)
            # The screens of one arrow at a time, round to the first again.
            cycle = [shown(log)]
            for _ in range(40):
                seen = term.screen(colours=True)
                term.keys("Down")
                term.wait_for_change(seen)
                term.settle(0.1)
                cycle.append(shown(log))
                if all(cycle[-1].buffer[r][c] == cycle[0].buffer[r][c]
                       for r in range(24) for c in range(80)):
                    break
            before = os.path.getsize(log)
            term.keys(*(["Down"] * count))
            term.settle(0.5)
            with open(log, "rb") as out:
                out.seek(before)
                sent = len(out.read())
            screen = Screen(80, 24)
            with open(log, "rb") as out:
                pyte.ByteStream(screen).feed(out.read())
            repaint = 7 + floor_bytes(Screen(80, 24), screen, (0, 0),
                                      (screen.cursor.y, screen.cursor.x))
            results[name] = (sent, repaint, sent * 10 / baud, repaint * 10 / baud,
                             curses_burst(cycle[:-1] + [cycle[0]], count) if len(cycle) > 2
                             else None)
            term.keys("C-c")
            term.wait_ended()
        finally:
            term.close()
            shutil.rmtree(folder)
    return results


@contextlib.contextmanager
def on_pty(command):
    """`command` started in a quiz folder of its own on a pseudo-terminal of the bench's own;
    yields the terminal's side and the moment just before the start. The program is killed and
    the folder removed after."""
    import pty

    folder = quiz_folder()
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
        os.execv(command, [command])
    try:
        yield master, started
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)
        shutil.rmtree(folder)


def bench_protocol_escape(runs=10):
    """Milliseconds from Esc to the farewell's first byte on a pseudo-terminal of the bench's
    own: one that answers the keyboard protocol's query (Esc comes as CSI 27 u) and one that
    does not (Esc is the byte, and waits out its delay)."""
    import select

    def one(speaks):
        with on_pty(BINARY) as (master, _):
            return escape_time(master, speaks)

    def escape_time(master, speaks):
        seen = b""

        def read_until(text, seconds=10):
            nonlocal seen
            deadline = time.monotonic() + seconds
            while text not in seen and time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.01)
                if ready:
                    chunk = os.read(master, 65536)
                    if b"\x1b[?u\x1b[c" in chunk:
                        os.write(master, (b"\x1b[?0u" if speaks else b"") + b"\x1b[?62;22c")
                    seen += chunk
            return text in seen

        read_until(b"Press")
        os.write(master, b"x")
        read_until(b"QUIZZES")
        time.sleep(0.2)
        while select.select([master], [], [], 0.05)[0]:
            seen += os.read(master, 65536)
        start = time.monotonic()
        os.write(master, b"\x1b[27u" if speaks else b"\x1b")
        read_until(b"GOODBYE")
        return (time.monotonic() - start) * 1000

    speaking, silent = [], []
    for _ in range(runs):
        speaking.append(one(True))
        silent.append(one(False))
    return sorted(speaking)[runs // 2], max(speaking), sorted(silent)[runs // 2], max(silent)


def bench_start_pty(bare, runtime, runs=31):
    """Milliseconds from the start of each program to its first screen, on a pseudo-terminal of
    the bench's own that answers the terminal queries as a terminal does, with no tmux or shell
    between: the program and the bare ncurses programs take turns."""
    import select

    def one(command, ready):
        with on_pty(command) as (master, start):
            seen = b""
            deadline = start + 10
            while time.monotonic() < deadline:
                if select.select([master], [], [], 0.01)[0]:
                    chunk = os.read(master, 65536)
                    seen += chunk
                    # The screen is there: the terminal's answer to a question that came with
                    # it is the terminal's work, not the program's.
                    if ready in seen:
                        break
                    if b"\x1b[c" in chunk:
                        os.write(master, b"\x1b[?62;22c")
            return (time.monotonic() - start) * 1000

    programs = {"quorvane": (BINARY, b"Press any key to continue."),
                "bare curses": (bare, b"bare curses ready"),
                "on the runtime": (runtime, b"bare curses ready")}
    times = {name: [] for name in programs}
    for _ in range(runs):
        for name, (command, ready) in programs.items():
            times[name].append(one(command, ready))
    return {name: sorted(values)[runs // 2] for name, values in times.items()}


def bench_start_native(bare, runtime, runs=301):
    """The same as bench_start_pty, timed by bench/first_screen.cpp, which reads the terminal
    with no interpreter between: the three take turns. None where it is not built."""
    reader = os.path.join(os.path.dirname(BINARY), "first_screen")
    if not os.path.exists(reader):
        return None
    folder = quiz_folder()
    try:
        out = subprocess.run([reader, str(runs), BINARY, "Press any key to continue.", bare,
                              "bare curses ready", runtime, "bare curses ready"],
                             cwd=folder, capture_output=True, text=True, check=True).stdout
    finally:
        shutil.rmtree(folder)
    medians = [float(line.rsplit(" ", 1)[1]) for line in out.splitlines()]
    return dict(zip(["quorvane", "bare curses", "on the runtime"], medians))


def bench_start(bare, runtime, runs=10):
    """Milliseconds from the command line's Return to the first screen, and peak memory; the
    programs take turns, so that all see the machine as it is at the time."""
    programs = (("quorvane", BINARY, "Press any key to continue.",
                 [("x", "QUIZZES ON THIS DISK"), ("Escape", None)]),
                ("bare curses", bare, "bare curses ready", [("x", None)]),
                ("on the runtime", runtime, "bare curses ready", [("x", None)]))
    times = {name: [] for name, *_ in programs}
    peaks = {name: [] for name, *_ in programs}
    for _ in range(runs):
        for name, command, ready, leave in programs:
            folder = quiz_folder()
            term = Pane(folder, f"/usr/bin/time -f %M -o rss.txt {command}", shell=True)
            try:
                term.wait_for("$")
                term.type_program()
                start = time.monotonic()
                term.keys("Enter")
                times[name].append((term.wait_for(ready) - start) * 1000)
                for key, answer in leave:
                    term.keys(key)
                    if answer:
                        term.wait_for(answer)
                term.wait_ended()
                with open(os.path.join(folder, "rss.txt")) as rss:
                    peaks[name].append(int(rss.read().split()[-1]) / 1024)
            finally:
                term.close()
                shutil.rmtree(folder)
    return {name: (sorted(times[name])[runs // 2], sorted(peaks[name])[runs // 2])
            for name, *_ in programs}


def bench_start_instructions(bare, runtime):
    """Instructions (callgrind) from the start to the first screen, then a Ctrl+C: the program,
    the bare ncurses program, and the same on the C++ runtime (each left out where None)."""
    results = {}
    for name, command, ready in (("quorvane", BINARY, "Press any key to continue."),
                                 ("bare curses", bare, "bare curses ready"),
                                 ("on the runtime", runtime, "bare curses ready")):
        if command is None:
            continue
        folder = quiz_folder()
        out = os.path.join(folder, "totals.txt")
        term = Pane(folder, f"valgrind --tool=callgrind --callgrind-out-file={out} {command}")
        try:
            term.wait_for(ready, seconds=60)
            term.keys("C-c")
            term.wait_ended(seconds=60)
            with open(out) as totals:
                results[name] = int(next(line for line in totals
                                         if line.startswith(("summary:", "totals:"))).split()[1])
        finally:
            term.close()
            shutil.rmtree(folder)
    return results


def proportional_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError(f"no Pss for {pid}")


def bench_classroom(bare, count=200):
    """What one more learner costs when one machine serves a room: proportional set size per
    instance, with `count` instances at once (the quiz at its board, the bare program waiting)."""
    results = {}
    for name, command, steps in (
            ("quorvane", BINARY, [("x", "QUIZZES ON THIS DISK"), ("Enter", "SPACE=PICK UP")]),
            ("bare curses", bare, [])):
        folder = quiz_folder()
        room = Classroom(folder, command, count)
        try:
            ready = "Press any key to continue." if steps else "bare curses ready"
            for k in range(count):
                room.wait_for(k, ready)
            for key, answer in steps:
                for k in range(count):
                    room.keys(k, key)
                for k in range(count):
                    room.wait_for(k, answer)
            sizes = [proportional_kib(pid) for pid in room.pids()]
            results[name] = sum(sizes) / len(sizes)
        finally:
            room.close()
            shutil.rmtree(folder)
    return results


def total_of(wrapper, keys_to_screen, key, count):
    """Runs the program under `wrapper` (a command that writes its totals to OUT), takes it to a
    screen, presses `key` `count` times, ends it, and returns the totals file's text."""
    folder = quiz_folder()
    out = os.path.join(folder, "totals.txt")
    term = Pane(folder, wrapper.replace("OUT", out) + " " + BINARY)
    try:
        term.wait_for("Press any key to continue.", seconds=60)
        for step, answer in keys_to_screen:
            term.keys(step)
            term.wait_for(answer, seconds=60)
        for _ in range(count):
            before = term.screen(colours=True)
            term.keys(key)
            term.wait_for_change(before, seconds=30)
        term.keys("C-c")
        term.wait_ended(seconds=60)
        with open(out) as totals:
            return totals.read()
    finally:
        term.close()
        shutil.rmtree(folder)


def press_costs(keys_to_screen, key, presses, warm=0):
    """Instructions (callgrind) of each of `presses` presses of `key` on a screen, in one run,
    after `warm` presses that are not counted (the first use of each move and look)."""
    folder = quiz_folder()
    out = os.path.join(folder, "callgrind.out")
    term = Pane(folder, f"valgrind --tool=callgrind --callgrind-out-file={out} {BINARY}")

    def press():
        before = term.screen(colours=True)
        term.keys(key)
        term.wait_for_change(before, seconds=60)
        term.settle(0.2)

    try:
        term.wait_for("Press any key to continue.", seconds=120)
        for step, answer in keys_to_screen:
            term.keys(step)
            term.wait_for(answer, seconds=120)
        pid = str(term.pid())
        for _ in range(warm):
            press()
        subprocess.run(["callgrind_control", "-d", pid], capture_output=True, check=True)
        for _ in range(presses):
            press()
            subprocess.run(["callgrind_control", "-d", pid], capture_output=True, check=True)
        term.keys("C-c")
        term.wait_ended(seconds=120)
        costs = []
        for n in range(2, presses + 2):  # dump n holds the press between dumps n - 1 and n
            with open(f"{out}.{n}") as dump:
                costs.append(int(next(line for line in dump
                                      if line.startswith(("summary:", "totals:"))).split()[1]))
        return costs
    finally:
        term.close()
        shutil.rmtree(folder)


def instructions_per_key(keys_to_screen, key, count, kinds=1, warm=None):
    """Instructions (callgrind) per press of `key` on a screen, in one run, so that every press
    sees the same board: `warm` presses (`count` unless told) first do the work done once, then
    `count` more are counted. Where presses take `kinds` turns (a Space picks up, the next
    drops), each turn's mean. With no warm presses, the first press of each kind after start:
    a cold key."""
    costs = press_costs(keys_to_screen, key, count, count if warm is None else warm)
    return [sum(costs[k::kinds]) / len(costs[k::kinds]) for k in range(kinds)]


def key_kinds():
    """Each kind of key: the screen it is pressed on, the key, and the names its presses take
    in turn (Spaces on the board pick up and drop)."""
    menu = [("x", "QUIZZES ON THIS DISK")]
    board = menu + [("Enter", "SPACE=PICK UP")]
    return {"menu": (menu, "Down", ["menu"]), "board": (board, "Down", ["board"]),
            "carry": (board + [("Space", "DROP ANSWER")], "Down", ["carry"]),
            "pick up, drop": (board, "Space", ["pick up", "drop"])}


def bench_cold_keys():
    """Instructions (callgrind) of the first key of each kind after start, the work done once
    included: what a learner's first press of each key costs."""
    results = {}
    for steps, key, names in key_kinds().values():
        for kind, instructions in zip(names, instructions_per_key(steps, key, len(names),
                                                                  len(names), warm=0)):
            results[kind] = instructions
    return results


def bench_work_per_key(count=20):
    """Instructions (callgrind, per key in one run) and system calls (strace: the difference
    between `count` and 2 * `count` keys, over `count`) per keystroke of each kind. Spaces on
    the board pick up and drop in turn: their system calls are the mean of the two."""
    results = {}
    for steps, key, names in key_kinds().values():
        def calls(n):
            text = total_of("strace -f -c -o OUT", steps, key, n)
            return int(next(line for line in text.splitlines() if line.rstrip().endswith("total"))
                       .split()[3])

        per_key = instructions_per_key(steps, key, count, len(names))
        every_call = (calls(2 * count) - calls(count)) / count
        for kind, instructions in zip(names, per_key):
            results[kind] = (instructions, every_call)
    return results


def bench_title_to_menu():
    """Instructions (callgrind) of the key that turns the title into the menu: a run that ends
    at the menu, less one that ends at the title."""
    def instructions(keys):
        text = total_of("valgrind --tool=callgrind --callgrind-out-file=OUT", [], "x", keys)
        return int(next(line for line in text.splitlines()
                        if line.startswith(("summary:", "totals:"))).split()[1])

    return instructions(1) - instructions(0)


def bench_stop_race(attempts=100):
    """SIGTERM sent just as a key makes the program draw its next screen: how many runs kept
    waiting for another key instead of ending (goal: none)."""
    folder = quiz_folder()
    stuck = 0
    try:
        for _ in range(attempts):
            term = Pane(folder, BINARY)
            try:
                term.wait_for("Press any key to continue.")
                pid = term.pid()
                term.keys("x")
                os.kill(pid, signal.SIGTERM)
                try:
                    term.wait_ended(seconds=2)
                except RuntimeError:
                    stuck += 1
            finally:
                term.close()
    finally:
        shutil.rmtree(folder)
    return stuck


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
    s_median, s_max, l_median, l_max = bench_protocol_escape()
    print("Esc to the farewell on a pseudo-terminal, 10 runs each, interleaved (goal: under 1 ms")
    print("where the terminal speaks the keyboard protocol; the 25 ms delay where it does not)")
    print(f"  protocol        median {s_median:6.2f} ms, worst {s_max:6.2f} ms")
    print(f"  the Esc byte    median {l_median:6.2f} ms, worst {l_max:6.2f} ms")
    print("A burst of 101 arrows (a held key) against one full repaint's floor (goal: 1.5x), and")
    print("the time a 9600-baud reader takes to show the last screen (goal: 2x the floor's)")
    for name, (sent, repaint, seconds, floor_seconds, curses) in bench_burst().items():
        print(f"  {name:6} {sent:6} bytes  {sent / repaint:5.2f} x   {seconds:5.2f} s  "
              f"{seconds / floor_seconds:5.2f} x"
              + (f"   ncurses {curses:6} bytes  {curses / repaint:5.2f} x  "
                 f"{curses * 10 / 9600:5.2f} s" if curses is not None else ""))
    bare = os.path.join(os.path.dirname(BINARY), "bare_curses")
    runtime = os.path.join(os.path.dirname(BINARY), "bare_runtime")
    if os.path.exists(bare) and os.path.exists(runtime):
        start = bench_start(bare, runtime)
        print("Start to the first screen, and peak resident memory (median of 10, interleaved;")
        print("the ratio against the bare program on the same C++ runtime)")
        for name, (ms, mib) in start.items():
            print(f"  {name:14} {ms:6.1f} ms  {mib:5.2f} MiB")
        (q_ms, q_mib), (b_ms, b_mib) = start["quorvane"], start["on the runtime"]
        print(f"  ratio          {q_ms / b_ms:6.2f} x   {q_mib / b_mib:5.2f} x")
        on_pty = bench_start_pty(bare, runtime)
        print("Start to the first screen on a pseudo-terminal of the bench's own (median of 31,")
        print("interleaved; goal: 1.0x the bare program on the same C++ runtime)")
        for name, ms in on_pty.items():
            print(f"  {name:14} {ms:6.2f} ms")
        print(f"  ratio          {on_pty['quorvane'] / on_pty['on the runtime']:6.2f} x")
        native = bench_start_native(bare, runtime)
        if native is not None:
            print("The same, read by bench/first_screen.cpp with no interpreter between (median")
            print("of 301, interleaved)")
            for name, ms in native.items():
                print(f"  {name:14} {ms:6.3f} ms")
            print(f"  ratio          {native['quorvane'] / native['on the runtime']:6.3f} x")
        if shutil.which("valgrind"):
            counts = bench_start_instructions(bare, runtime)
            print("Instructions from the start to the first screen (goal: 1.0x the bare program on")
            print("the same C++ runtime)")
            for name, count in counts.items():
                print(f"  {name:14} {count / 1e6:5.2f} million "
                      f"({count / counts['on the runtime']:4.2f} x the bare program on the runtime)")
        room = bench_classroom(bare)
        print("Memory per learner, 200 at once: proportional set size (goal: at most 440 kB)")
        for name, kib in room.items():
            print(f"  {name:12} {kib:6.0f} kB")
        print(f"  ratio        {room['quorvane'] / room['bare curses']:6.2f} x")
    else:
        print(f"(no {bare}: `cmake --build build --target bare_curses bare_runtime replay_curses "
              "first_screen` "
              "for the start-up figures)")
    if shutil.which("valgrind") and shutil.which("strace"):
        print("Work per keystroke (goals: at most 20 thousand instructions and 6 system calls)")
        for name, (instructions, calls) in bench_work_per_key().items():
            print(f"  {name:14} {instructions / 1000:6.1f} thousand instructions  {calls:4.1f} system calls")
        print(f"  title -> menu  {bench_title_to_menu() / 1000:6.1f} thousand instructions "
              "(goal: at most 300 thousand)")
        print("The first key of each kind after start, cold (goal: at most 20 thousand)")
        for name, instructions in bench_cold_keys().items():
            print(f"  {name:14} {instructions / 1000:6.1f} thousand instructions")
    else:
        print("(valgrind and strace measure the work per keystroke)")
    print(f"SIGTERM just after a key, 100 runs (goal: 0 left waiting): {bench_stop_race()} left waiting")
    print("Bytes sent per keystroke against the floor (`byte_floor.py`: the fewest bytes, found by")
    print("dynamic programming), and those ncurses sends for the same screens (goals: within")
    print("1.02x of the floor for every kind, no key over 1.05x)")
    rows, same = bench_bytes()
    kinds = {}
    for kind, sent, floor, repaint, curses in rows:
        kinds.setdefault(kind, []).append((sent, floor, curses))
    for kind, figures in kinds.items():
        sent = sum(s for s, _, _ in figures)
        floor = sum(f for _, f, _ in figures)
        worst = max(s / f for s, f, _ in figures if f)
        line = (f"  {kind:14} {len(figures):2} keys: sent {sent:5}, floor {floor:5}: "
                f"{sent / floor:4.2f} x, worst key {worst:4.2f} x")
        if all(c is not None for _, _, c in figures):
            line += f"; ncurses {sum(c for _, _, c in figures):5} ({sum(c for _, _, c in figures) / floor:4.2f} x)"
        print(line)
    print("  (* several screens, the shuffle shown between them: no goal)")
    print("Bytes of each change between screens against the floor, and ncurses's (goals: 1.05x")
    print("each, 1.03x the whole turn)")
    changes = bench_screen_changes()
    for kind, sent, floor, curses in changes:
        print(f"  {kind:32} sent {sent:5} floor {floor:5} ratio {sent / floor:5.2f}"
              + (f"  ncurses {curses:5} ({curses / floor:5.2f} x)" if curses is not None else ""))
    turn = [(sent, floor) for kind, sent, floor, _ in changes if "x" not in kind.split()[-1]]
    sent, floor = sum(s for s, _ in turn), sum(f for _, f in turn)
    print(f"  {'the whole turn':32} sent {sent:5} floor {floor:5} ratio {sent / floor:5.2f}")
    print(f"  a full repaint after them shows the same cells: {'yes' if same else 'NO'}")


if __name__ == "__main__":
    main()
