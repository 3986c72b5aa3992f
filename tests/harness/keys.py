"""Keys as a caller's terminal sends them (bytes)."""

ENTER = b"\r"
LF = b"\n"
ESC = b"\x1b"
BACKSPACE = b"\x08"
DEL = b"\x7f"            # what a Linux terminal's Backspace sends (a BBS terminal's Delete)
DELETE = b"\x1b[3~"
TAB = b"\t"
UP = b"\x1b[A"
DOWN = b"\x1b[B"
RIGHT = b"\x1b[C"
LEFT = b"\x1b[D"
HOME = b"\x1b[H"
END = b"\x1b[F"


def ctrl(letter: str) -> bytes:
    """Ctrl and a letter (or @ [ \\ ] ^ _): ctrl("c") is 03h."""
    return bytes([ord(letter.upper()) & 0x1F])


CTRL_C = ctrl("c")
CTRL_P = ctrl("p")
CTRL_U = ctrl("u")
CTRL_T = ctrl("t")

__all__ = ["ENTER", "LF", "ESC", "BACKSPACE", "DEL", "DELETE", "TAB", "UP", "DOWN", "RIGHT", "LEFT",
           "HOME", "END", "ctrl", "CTRL_C", "CTRL_P", "CTRL_U", "CTRL_T"]
