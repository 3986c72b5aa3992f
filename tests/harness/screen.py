"""The rendered screen of a tmux pane: text and per-cell attributes from `capture-pane -e`."""

import dataclasses
import re


# ANSI colour numbers (red first) to the PC's (blue first).
_ANSI_TO_PC = (0, 4, 2, 6, 1, 5, 3, 7)


@dataclasses.dataclass(frozen=True)
class Cell:
    char: str = " "
    fg: int = None        # ANSI colour index 0-255 (1 is red), None for the terminal's default
    bg: int = None
    bold: bool = False
    dim: bool = False
    underline: bool = False
    blink: bool = False
    reverse: bool = False

    @property
    def attr(self) -> int:
        """The cell's colour as a PC text attribute (default colours read as 7 on 0):
        bits 0-2 foreground, bit 3 bold or bright, bits 4-6 background, bit 7 blink."""
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        if self.reverse:
            fg, bg = bg, fg
        value = _ANSI_TO_PC[fg & 7] | (8 if self.bold or 8 <= fg <= 15 else 0)
        value |= _ANSI_TO_PC[bg & 7] << 4
        if self.blink:
            value |= 0x80
        return value


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESC = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z@]|\][^\x07]*\x07|.)")


def _apply_sgr(state: dict, params: str):
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.clear()
        elif c == 1:
            state["bold"] = True
        elif c == 2:
            state["dim"] = True
        elif c == 4:
            state["underline"] = True
        elif c in (5, 6):
            state["blink"] = True
        elif c == 7:
            state["reverse"] = True
        elif c == 22:
            state.pop("bold", None)
            state.pop("dim", None)
        elif c == 24:
            state.pop("underline", None)
        elif c == 25:
            state.pop("blink", None)
        elif c == 27:
            state.pop("reverse", None)
        elif 30 <= c <= 37:
            state["fg"] = c - 30
        elif c == 39:
            state.pop("fg", None)
        elif 40 <= c <= 47:
            state["bg"] = c - 40
        elif c == 49:
            state.pop("bg", None)
        elif 90 <= c <= 97:
            state["fg"] = c - 90 + 8
        elif 100 <= c <= 107:
            state["bg"] = c - 100 + 8
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                state[key] = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2:
                i += 4   # true colour: not used by the doors; keep the index as it was
        i += 1


def parse_capture(text: str, width: int, height: int):
    """Rows of Cells from `capture-pane -p -e -N` output. The attribute state carries over
    from line to line, as tmux writes only the changes."""
    state = {}
    rows = []
    for line in text.split("\n")[:height]:
        row = []
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                _apply_sgr(state, m.group(1))
                pos = m.end()
                continue
            m = _OTHER_ESC.match(line, pos)
            if m:
                pos = m.end()
                continue
            row.append(Cell(line[pos], **state))
            pos += 1
        rows.append((row + [Cell()] * width)[:width])
    while len(rows) < height:
        rows.append([Cell()] * width)
    return rows


class Screen:
    """One capture of the pane. Rows and columns count from 0."""

    def __init__(self, cells, cursor):
        self.cells = cells
        self.cursor = cursor          # (column, row)
        self.lines = ["".join(c.char for c in row).rstrip() for row in cells]

    @property
    def text(self) -> str:
        return "\n".join(self.lines)

    def line(self, row: int) -> str:
        return self.lines[row]

    def cell(self, row: int, col: int) -> Cell:
        return self.cells[row][col]

    def attr(self, row: int, col: int) -> int:
        return self.cells[row][col].attr

    def find(self, needle: str):
        """(row, column) of the first occurrence of a text on one line, or None."""
        for r, line in enumerate(self.lines):
            c = line.find(needle)
            if c >= 0:
                return r, c
        return None

    def attr_of(self, needle: str) -> int:
        """The attribute of the first character of a text on the screen."""
        where = self.find(needle)
        if where is None:
            raise AssertionError("%r is not on the screen:\n%s" % (needle, self.text))
        return self.attr(*where)

    def region(self, top: int, left: int, bottom: int, right: int):
        """The text of a rectangle, inclusive, one string per row (not stripped)."""
        return ["".join(c.char for c in self.cells[r][left:right + 1]) for r in range(top, bottom + 1)]

    def __contains__(self, needle: str) -> bool:
        return needle in self.text

    def __str__(self):
        return self.text

    def __repr__(self):
        return "<Screen cursor=%s\n%s\n>" % (self.cursor, self.text)
