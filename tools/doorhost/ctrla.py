"""Ctrl-A colour codes (0x01 and one code character), as the doors write them into short
messages, turned into ANSI for the host's own display of those messages."""

_FOREGROUND = {"K": 0, "B": 1, "G": 2, "C": 3, "R": 4, "M": 5, "Y": 6, "W": 7}
_BACKGROUND = {"0": 0, "1": 4, "2": 2, "3": 6, "4": 1, "5": 5, "6": 3, "7": 7}
_ANSI = "04261537"           # PC colour number to ANSI colour digit


def _sgr(attr):
    parts = ["0"]
    if attr & 0x08:
        parts.append("1")
    if attr & 0x80:
        parts.append("5")
    parts.append("3" + _ANSI[attr & 7])
    parts.append("4" + _ANSI[(attr >> 4) & 7])
    return b"\x1b[" + ";".join(parts).encode() + b"m"


def render(data: bytes, colour=True) -> bytes:
    """The text with its Ctrl-A codes done: colours as ANSI (left out when colour is False),
    clear screen as ESC [2J, cursor-right codes as blanks, pauses and unknown codes dropped."""
    out = bytearray()
    attr = 7
    i = 0
    while i < len(data):
        b = data[i]
        if b != 0x01 or i + 1 >= len(data):
            out.append(b)
            i += 1
            continue
        code = data[i + 1]
        i += 2
        if code >= 127:
            out += b" " * (code - 127)
            continue
        c = chr(code).upper()
        new = attr
        if c == "N":
            new = 7
        elif c == "-":
            new = 7 if attr & 0xF8 else attr
        elif c == "_":
            new = 7 if attr & 0xF0 else attr
        elif c == "H":
            new = attr | 0x08
        elif c == "I":
            new = attr | 0x80
        elif c in _FOREGROUND:
            new = (attr & 0xF8) | _FOREGROUND[c]
        elif c in _BACKGROUND:
            new = (attr & 0x8F) | (_BACKGROUND[c] << 4)
        elif c == "L":
            out += b"\x1b[2J"
        if new != attr:
            attr = new
            if colour:
                out += _sgr(attr)
    if colour and attr != 7:
        out += b"\x1b[0m"
    return bytes(out)
