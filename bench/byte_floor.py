"""The fewest bytes a perfect updater would send to turn one terminal screen into another.

Screens are pyte screens (a headless terminal fed with the bytes the program really sent). For
each run of changed visible cells: one cursor move in its shortest form, the SGR changes the run
needs, the glyph bytes, and an erase (to the end of the line, or of some cells) where that is
shorter than the blanks; a gap between two runs of a row is written through where that is
shorter than a move. It starts from the cursor and the colours the terminal had, and at the end
the cursor goes where the program left it (its hidden cursor marks the focus). Blanks whose only
difference is an unseen foreground are no change.
"""
import pyte.graphics

_HEX_INDEX = {}
for _index, _hex in enumerate(pyte.graphics.FG_BG_256):
    # Ambiguous values are taken as the 256-colour cube's, which is what a 256-colour palette uses.
    if _hex not in _HEX_INDEX or _index >= 16:
        _HEX_INDEX[_hex] = _index
_BASIC = {name: code - 30 for code, name in pyte.graphics.FG_ANSI.items()}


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


def look(cell, state=None):
    # A blank shows only its background: a perfect updater keeps whatever foreground is set.
    if state is not None and cell.data == " " and not cell.reverse and not state[3]:
        return (state[0], cell.bg, state[2], False)
    return (cell.fg, cell.bg, cell.bold, cell.reverse)


DEFAULT_LOOK = ("default", "default", False, False)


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


def _number(n):
    return "" if n == 1 else str(n)


def move_cost(frm, to):
    """Bytes of the shortest cursor move from (row, column) to (row, column), both from 0."""
    (r0, c0), (r, c) = frm, to
    if (r0, c0) == (r, c):
        return 0
    cup = 3 + (len(str(r + 1)) if r > 0 or c > 0 else 0) + (1 + len(str(c + 1)) if c > 0 else 0)

    def vertical(r0, r):
        if r == r0:
            return 0
        if r > r0:
            return min(r - r0, 3 + len(_number(r - r0)), 3 + len(str(r + 1)))  # LF, CUD, VPA
        return min(3 + len(_number(r0 - r)), 3 + len(str(r + 1)))  # CUU, VPA

    def horizontal(c0, c):
        if c == c0:
            return 0
        options = [3 + len(str(c + 1))]  # HPA
        if c > c0:
            options.append(3 + len(_number(c - c0)))  # CUF
        else:
            options.append(3 + len(_number(c0 - c)))  # CUB
            options.append(c0 - c)  # backspaces
        options.append(1 + (0 if c == 0 else 3 + len(_number(c))))  # CR, then CUF
        return min(options)

    return min(cup, vertical(r0, r) + horizontal(c0, c))


def same_sight(a, b):
    """Whether two cells look the same: a blank's foreground is unseen."""
    if a.data == " " and b.data == " " and not a.reverse and not b.reverse and a.bg == b.bg:
        return True
    return (a.data, a.fg, a.bg, a.bold, a.reverse) == (b.data, b.fg, b.bg, b.bold, b.reverse)


def _glyph_bytes(cell):
    return len(cell.data.encode("utf-8"))


def floor_bytes(before, after, start_cursor=(0, 0), end_cursor=None, start_look=DEFAULT_LOOK):
    """Bytes a perfect updater sends to turn screen `before` into `after` (pyte screens)."""
    rows, columns = after.lines, after.columns
    cursor = start_cursor
    state = start_look
    total = 0
    for r in range(rows):
        b_line, a_line = before.buffer[r], after.buffer[r]
        changed = [c for c in range(columns) if not same_sight(b_line[c], a_line[c])]
        if not changed:
            continue
        # The changed cells, widened so that a wide glyph is written whole.
        wanted = set(changed)
        for c in changed:
            if a_line[c].data == "" and c > 0:
                wanted.add(c - 1)
        columns_wanted = sorted(wanted)
        # Blanks to the end of the line may be one erase.
        last_text = max((c for c in range(columns) if not (a_line[c].data == " " and not a_line[c].reverse)),
                        default=-1)
        c_index = 0
        while c_index < len(columns_wanted):
            c = columns_wanted[c_index]
            cell = a_line[c]
            if c > last_text and cell.data == " ":
                # Everything from here on is blank: one erase, or the blanks one by one. The
                # foreground of a blank is unseen, so only its background needs setting.
                def blank_look(s, k):
                    return (s[0], a_line[k].bg, s[2], False)

                erase = move_cost(cursor, (r, c)) + sgr_cost(state, blank_look(state, c)) + 3
                blanks, s, cur = 0, state, cursor
                for k in columns_wanted[c_index:]:
                    blanks += move_cost(cur, (r, k)) + sgr_cost(s, blank_look(s, k)) + 1
                    s, cur = blank_look(s, k), (r, min(k + 1, columns - 1))
                if erase <= blanks:
                    total, state, cursor = total + erase, blank_look(state, c), (r, c)
                else:
                    total, state, cursor = total + blanks, s, cur
                break
            if cell.data == " " and not cell.reverse:
                # Blanks of one background inside the line: one ECH, where that is shorter than
                # writing the changed ones among them. The cursor stays where the erase began.
                end = c
                while end + 1 < columns and a_line[end + 1].data == " " and \
                        not a_line[end + 1].reverse and a_line[end + 1].bg == cell.bg:
                    end += 1
                inside = [k for k in columns_wanted[c_index:] if k <= end]
                target = (state[0], cell.bg, state[2], False)
                erase = (move_cost(cursor, (r, c)) + sgr_cost(state, target) + 3 +
                         len(_number(end - c + 1)))
                blanks, s, cur = 0, state, cursor
                for k in inside:
                    blanks += move_cost(cur, (r, k)) + sgr_cost(s, (s[0], cell.bg, s[2], False)) + 1
                    s, cur = (s[0], cell.bg, s[2], False), (r, min(k + 1, columns - 1))
                if erase < blanks:
                    total, state, cursor = total + erase, target, (r, c)
                    c_index += len(inside)
                    continue
            # Reach the cell: by a move, or by writing the unchanged cells between.
            moved = move_cost(cursor, (r, c)) + sgr_cost(state, look(cell, state))
            through = None
            if cursor[0] == r and cursor[1] < c:
                through, s = 0, state
                for k in range(cursor[1], c):
                    through += sgr_cost(s, look(a_line[k], s)) + _glyph_bytes(a_line[k])
                    s = look(a_line[k], s)
                through += sgr_cost(s, look(cell, s))
            total += moved if through is None or moved <= through else through
            state = look(cell, state)
            total += _glyph_bytes(cell)
            width = 2 if c + 1 < columns and a_line[c + 1].data == "" else 1
            cursor = (r, min(c + width, columns - 1))
            c_index += 1
            while c_index < len(columns_wanted) and columns_wanted[c_index] < c + width:
                c_index += 1
    if end_cursor is not None:
        total += move_cost(cursor, end_cursor)
    return total
