"""The fewest bytes an updater could send to turn one terminal screen into another, found by
dynamic programming.

Screens are pyte screens (a headless terminal fed with the bytes the program really sent). The
forms are those of xterm-256color's description, counted as it writes them:

- cursor moves: cup (home for the corner), hpa, vpa, cuf/cuf1, cub/cub1 (and backspaces), cuu/
  cuu1, cud/cud1 (line feeds), ri, cr and nel, and any row move joined to any column move;
- erases with the background set: ech, el, el1, and ed, which also blanks every row below it
  (so a clear of the whole screen is home and ed);
- colours: setaf/setab in their shortest index form, bold, rev, and the ECMA-48 resets (0, 22,
  27, 39, 49), any of them joined into one SGR sequence;
- the glyphs' UTF-8 bytes; a blank shows only its background, so its foreground is free.

Tab stops are the user's to set, so ht and cbt are not counted on; nor are insert, delete and
scrolling, nor rep (repeat the last glyph), which many terminals that call themselves xterm do
not have.

The search: rows are taken top to bottom and each row's cells left to right. The state between
cells is (cursor column, look set); between rows, (cursor, look set, whether an ed has blanked
the rows below and with which background). From a state the updater may write the cell at the
cursor (changed or not: writing an unchanged cell through can be cheaper than a move), move to
the next changed cell or to the start of the blanks before it, or erase from the cursor (ech
over each useful count, el or ed to the end, el1 from the line's start). Rows with nothing to
change keep their states. At the end the cursor goes where the program left it.
"""
import functools

import pyte.graphics

_HEX_INDEX = {}
for _index, _hex in enumerate(pyte.graphics.FG_BG_256):
    # Ambiguous values are taken as the 256-colour cube's, which is what a 256-colour palette uses.
    if _hex not in _HEX_INDEX or _index >= 16:
        _HEX_INDEX[_hex] = _index
_BASIC = {name: code - 30 for code, name in pyte.graphics.FG_ANSI.items()}


class Screen(pyte.Screen):
    """pyte's screen, erasing the whole display as a terminal does: pyte's own erase leaves the
    cells never written in the default colours, so a clear in a background would read back as
    the default one."""

    def erase_in_display(self, how=0, *args, **kwargs):
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}
        for y in rows.get(how, range(self.lines)):
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        self.dirty.update(rows.get(how, range(self.lines)))
        if how in (0, 1):
            self.erase_in_line(how)

    def snapshot(self):
        """A copy of the cells and the cursor, which later bytes leave as they are."""
        twin = Screen(self.columns, self.lines)
        for r in range(self.lines):
            for c in range(self.columns):
                twin.buffer[r][c] = self.buffer[r][c]
        twin.cursor.y, twin.cursor.x = self.cursor.y, self.cursor.x
        twin.cursor.attrs, twin.cursor.hidden = self.cursor.attrs, self.cursor.hidden
        return twin


def _colour_param(colour, background):
    if colour == "default":
        return "49" if background else "39"
    base = 40 if background else 30
    if colour in _BASIC:
        return str(base + _BASIC[colour])
    index = _HEX_INDEX.get(colour)
    if index is None:
        r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
        return f"{base + 8};2;{r};{g};{b}"
    if index < 8:
        return str(base + index)
    if index < 16:
        return str(base + 60 + index - 8)
    return f"{base + 8};5;{index}"


def colour_index(colour):
    """A pyte colour as a terminal colour number, or -1 for the terminal's own."""
    if colour == "default":
        return -1
    if colour in _BASIC:
        return _BASIC[colour]
    index = _HEX_INDEX.get(colour)
    if index is None:
        r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
        # The nearest of the 256-colour cube's.
        index = 16 + 36 * round(r / 255 * 5) + 6 * round(g / 255 * 5) + round(b / 255 * 5)
    return index


DEFAULT_LOOK = ("default", "default", False, False)


def _blank(cell):
    return cell.data == " " and not cell.reverse


def look(cell, state):
    """The look to write `cell` in, from look `state`: a blank keeps the foreground set."""
    if _blank(cell):
        return (state[0], cell.bg, state[2], False)
    return (cell.fg, cell.bg, cell.bold, cell.reverse)


def erase_look(state, background):
    return (state[0], background, state[2], False)


@functools.lru_cache(maxsize=None)
def sgr_cost(state, target):
    """Bytes of the shortest SGR sequence that turns look `state` into `target`."""
    if state == target:
        return 0

    def params(frm, to):
        out = []
        if frm[2] != to[2]:
            out.append("1" if to[2] else "22")
        if frm[3] != to[3]:
            out.append("7" if to[3] else "27")
        if frm[0] != to[0]:
            out.append(_colour_param(to[0], False))
        if frm[1] != to[1]:
            out.append(_colour_param(to[1], True))
        return out

    def length(ps):
        return 3 + sum(len(p) for p in ps) + max(len(ps) - 1, 0)

    direct = params(state, target)
    # Or reset everything first ("\33[0;...m", where the 0 may be left out when alone).
    reset = ["0"] + params(DEFAULT_LOOK, target)
    reset_cost = 3 if len(reset) == 1 else length(reset)
    return min(length(direct), reset_cost)


def _digits(n):
    return len(str(n))


@functools.lru_cache(maxsize=None)
def move_cost(frm, to):
    """Bytes of the shortest cursor move from (row, column) to (row, column), both from 0."""
    (r0, c0), (r, c) = frm, to
    if (r0, c0) == (r, c):
        return 0
    cup = 3 if (r, c) == (0, 0) else 4 + _digits(r + 1) + _digits(c + 1)
    if r == r0:
        vertical = 0
    elif r > r0:
        d = r - r0
        vertical = min(d, 3 + _digits(d), 3 + _digits(r + 1))  # line feeds, cud, vpa
    else:
        d = r0 - r
        vertical = min(2 * d, 3 if d == 1 else 3 + _digits(d), 3 + _digits(r + 1))  # ri, cuu, vpa
    if c == c0:
        horizontal = 0
    else:
        options = [3 + _digits(c + 1)]  # hpa
        if c > c0:
            options.append(3 if c - c0 == 1 else 3 + _digits(c - c0))  # cuf1, cuf
        else:
            options.append(c0 - c)  # backspaces
            options.append(3 + _digits(c0 - c))  # cub
        options.append(1 + (0 if c == 0 else 3 if c == 1 else 3 + _digits(c)))  # cr, then cuf
        horizontal = min(options)
    return min(cup, vertical + horizontal)


def same_sight(a, b):
    """Whether two cells look the same: a blank's foreground is unseen."""
    if _blank(a) and _blank(b) and a.bg == b.bg:
        return True
    return (a.data, a.fg, a.bg, a.bold, a.reverse) == (b.data, b.fg, b.bg, b.bold, b.reverse)


# With EXPLAIN, every cost carries the steps that reach it (`explain` sets it).
EXPLAIN = False
_NEVER = (1 << 60, None)


def _add(cost, count, step):
    """`cost` (bytes, steps) and `count` more bytes for `step`."""
    return (cost[0] + count, (step, count, cost[1]) if EXPLAIN else None)


def _keep(table, key, cost):
    if cost[0] < table.get(key, _NEVER)[0]:
        table[key] = cost


class _Row:
    """What one row asks for: its changed cells and its runs of blanks."""

    def __init__(self, before, after, columns):
        self.after = after
        self.columns = columns
        wanted = set()
        for c in range(columns):
            if not same_sight(before[c], after[c]):
                # The right half of a wide glyph is written with its left half.
                wanted.add(c - 1 if after[c].data == "" and c > 0 else c)
        self.wanted = wanted
        self.next_wanted = [None] * (columns + 1)
        for c in range(columns - 1, -1, -1):
            self.next_wanted[c] = c if c in wanted else self.next_wanted[c + 1]
        # The first and last cell of the run of blanks of one background each blank stands in.
        self.run_start = [None] * columns
        self.run_end = [None] * columns
        for c in range(columns):
            if _blank(after[c]):
                joined = c > 0 and _blank(after[c - 1]) and after[c - 1].bg == after[c].bg
                self.run_start[c] = self.run_start[c - 1] if joined else c
        for c in range(columns - 1, -1, -1):
            if _blank(after[c]):
                joined = (c + 1 < columns and _blank(after[c + 1]) and
                          after[c + 1].bg == after[c].bg)
                self.run_end[c] = self.run_end[c + 1] if joined else c
        self.last_wanted_before = [None] * (columns + 1)
        last = None
        for c in range(columns):
            if c in wanted:
                last = c
            self.last_wanted_before[c + 1] = last

    def targets(self, done):
        """Where the cursor may go next once every cell before `done` is right."""
        m = self.next_wanted[done] if done <= self.columns else None
        if m is None:
            return []
        found = [m]
        start = self.run_start[m]
        if start is not None and max(start, done) < m:
            found.append(max(start, done))
        return found


def _sweep(row, r, entries, flag):
    """One row, left to right, from `entries` ({(cursor, look): cost}). Returns the states it
    can end in: {(flag, cursor, look): cost}."""
    columns, after = row.columns, row.after
    ends = {}
    dp = [dict() for _ in range(columns + 1)]

    def after_erase(cursor_column, done, state, cost):
        targets = row.targets(done)
        if not targets:
            _keep(ends, (flag, (r, cursor_column), state), cost)
        for p in targets:
            _keep(dp[p], state, _add(cost, move_cost((r, cursor_column), (r, p)), f"move {p}"))

    first = row.next_wanted[0]
    for (cursor, state), cost in entries.items():
        for p in row.targets(0):
            _keep(dp[p], state, _add(cost, move_cost(cursor, (r, p)), f"move {r},{p}"))
        # el1 from the line's start, where the line begins with blanks of one background.
        if _blank(after[0]) and row.run_start[0] == 0 and first <= row.run_end[0]:
            background = after[0].bg
            for d in {row.run_end[0], row.last_wanted_before[row.run_end[0] + 1]}:
                s = erase_look(state, background)
                after_erase(d, d + 1, s, _add(cost, move_cost(cursor, (r, d)) + sgr_cost(state, s) + 4,
                                              f"move {r},{d} el1"))

    for p in range(columns + 1):
        if not dp[p]:
            continue
        cursor_column = min(p, columns - 1)
        if p == columns or row.next_wanted[p] is None:
            for state, cost in dp[p].items():
                _keep(ends, (flag, (r, cursor_column), state), cost)
        if p == columns:
            continue
        cell = after[p]
        width = 2 if p + 1 < columns and after[p + 1].data == "" else 1
        for state, cost in dp[p].items():
            if cell.data != "":
                s = look(cell, state)
                _keep(dp[min(p + width, columns)], s,
                      _add(cost, sgr_cost(state, s) + len(cell.data.encode("utf-8")),
                           f"{'sgr ' if s != state else ''}{cell.data!r}"))
            for q in row.targets(p):
                if q > p:
                    _keep(dp[q], state, _add(cost, move_cost((r, p), (r, q)), f"move {q}"))
            if not _blank(cell):
                continue
            s = erase_look(state, cell.bg)
            paint = sgr_cost(state, s)
            end = row.run_end[p]
            if end == columns - 1:
                _keep(ends, (flag, (r, p), s), _add(cost, paint + 3, "el"))
                # ed: the rows below blank too
                _keep(ends, (cell.bg, (r, p), s), _add(cost, paint + 3, "ed"))
            last = row.last_wanted_before[end + 1]
            for e in {end, last}:
                if e is not None and e >= p:
                    after_erase(p, e + 1, s,
                                _add(cost, paint + 3 + _digits(e - p + 1), f"ech {e - p + 1}"))
            if row.run_start[p] == 0:
                after_erase(p, p + 1, s, _add(cost, paint + 4, "el1"))
    return ends


def visibility_cost(was_hidden, hidden):
    """Bytes of showing (cnorm) or hiding (civis) the cursor, as xterm-256color writes them."""
    if was_hidden == hidden:
        return 0
    return len("\33[?25l") if hidden else len("\33[?12l\33[?25h")


def _search(before, after, start_cursor, end_cursor, start_look):
    rows, columns = after.lines, after.columns
    blank_cell = pyte.screens.Char(" ")
    backgrounds = {"default"}
    for r in range(rows):
        for c in range(columns):
            if _blank(after.buffer[r][c]):
                backgrounds.add(after.buffer[r][c].bg)
    states = {(None, start_cursor, start_look): (0, None)}
    for r in range(rows):
        after_line = [after.buffer[r][c] for c in range(columns)]
        # ed at the start of this row: this row and those below blank in one background.
        for (flag, cursor, state), cost in list(states.items()):
            for background in backgrounds:
                s = erase_look(state, background)
                _keep(states, (background, (r, 0), s),
                      _add(cost, move_cost(cursor, (r, 0)) + sgr_cost(state, s) + 3,
                           f"move {r},0 ed"))
        groups = {}
        for (flag, cursor, state), cost in states.items():
            groups.setdefault(flag, {})[(cursor, state)] = cost
        states = {}
        for flag, entries in groups.items():
            if flag is None:
                before_line = [before.buffer[r][c] for c in range(columns)]
            else:
                before_line = [blank_cell._replace(bg=flag)] * columns
            row = _Row(before_line, after_line, columns)
            if not row.wanted:
                for (cursor, state), cost in entries.items():
                    _keep(states, (flag, cursor, state), cost)
                continue
            for key, cost in _sweep(row, r, entries, flag).items():
                _keep(states, key, cost)
    if end_cursor is None:
        return min(states.values(), key=lambda cost: cost[0])
    return min((_add(cost, move_cost(cursor, end_cursor), "move to the end")
                for (_, cursor, _), cost in states.items()), key=lambda cost: cost[0])


def floor_bytes(before, after, start_cursor=(0, 0), end_cursor=None, start_look=DEFAULT_LOOK):
    """Bytes the fewest an updater could send to turn screen `before` into `after` (pyte
    screens)."""
    return _search(before, after, start_cursor, end_cursor, start_look)[0]


def explain(before, after, start_cursor=(0, 0), end_cursor=None, start_look=DEFAULT_LOOK):
    """The floor's steps, each with its bytes, for reading where an updater spends more."""
    global EXPLAIN
    EXPLAIN = True
    try:
        steps = _search(before, after, start_cursor, end_cursor, start_look)[1]
    finally:
        EXPLAIN = False
    found = []
    while steps is not None:
        step, count, steps = steps
        found.append((step, count))
    return found[::-1]
