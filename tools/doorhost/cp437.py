"""Code page 437 on the way to and from a UTF-8 terminal.

Doors write code page 437 and expect an ANSI-BBS terminal. An xterm-like terminal needs
the high half translated to Unicode, and two things an ANSI-BBS terminal does by itself:
ESC "[2J" also homes the cursor, and a form feed clears the screen and homes it.
"""

import codecs

ESC = 0x1B
HOME = b"\x1b[H"
CLEAR_HOME = b"\x1b[2J\x1b[H"

# Bytes 0x80-0xFF as UTF-8; bytes below 0x80 are ASCII (and controls stay controls).
_HIGH = [bytes([b]).decode("cp437").encode("utf-8") for b in range(0x80, 0x100)]
_TO_CP437 = {bytes([b]).decode("cp437"): b for b in range(0x80, 0x100)}


def to_unicode(data: bytes) -> str:
    """Door bytes as text, for reading logs: the high half through code page 437."""
    return "".join(chr(b) if b < 0x80 else _HIGH[b - 0x80].decode("utf-8") for b in data)


def to_cp437(text: str, missing: bytes = b"?") -> bytes:
    """Text as the bytes a code page 437 terminal sends; characters it lacks become `missing`."""
    out = bytearray()
    for ch in text:
        if ord(ch) < 0x80:
            out.append(ord(ch))
        elif ch in _TO_CP437:
            out.append(_TO_CP437[ch])
        else:
            out += missing
    return bytes(out)


class OutputTranslator:
    """Door output to terminal output, byte stream to byte stream.

    utf8: translate the high half to UTF-8 (else bytes pass unchanged).
    bbs: add the cursor home after ESC "[2J" and clear on form feed, as ANSI-BBS terminals do.
    Escape sequences may be split across calls; nothing is held back.
    """

    def __init__(self, utf8: bool = True, bbs: bool = True):
        self.utf8 = utf8
        self.bbs = bbs
        self._state = 0        # 0 text, 1 after ESC, 2 inside ESC "[" parameters
        self._params = bytearray()

    def feed(self, data: bytes) -> bytes:
        if not self.utf8 and not self.bbs:
            return data
        out = bytearray()
        for b in data:
            if b >= 0x80 and self._state:
                self._state = 0           # not part of a sequence: a broken one ends here
            if self._state == 0:
                if b == ESC:
                    self._state = 1
                    out.append(b)
                elif b == 0x0C and self.bbs:
                    out += CLEAR_HOME
                elif b >= 0x80 and self.utf8:
                    out += _HIGH[b - 0x80]
                else:
                    out.append(b)
            elif self._state == 1:
                out.append(b)
                if b == ord("["):
                    self._state = 2
                    self._params.clear()
                elif b != ESC:
                    self._state = 0
            else:
                out.append(b)
                if 0x40 <= b <= 0x7E:
                    if b == ord("J") and bytes(self._params) == b"2" and self.bbs:
                        out += HOME
                    self._state = 0
                elif b == ESC:
                    self._state = 1
                elif len(self._params) < 32:
                    self._params.append(b)
        return bytes(out)


# Keys of a Linux terminal as a door expects them. Backspace and Delete as a BBS terminal sends
# them; Home, End and Insert as the door kit reads the local keyboard's (Ctrl-B, Ctrl-E,
# Ctrl-_); Page Up and Page Down as a BBS terminal sends them. The VT-style sequences end in
# "~", which a door reading ESC "[" sequences letter by letter would take as a typed character.
_BBS_KEYS = [
    (b"\x7f", b"\x08"),                                                       # Backspace
    (b"\x1b[3~", b"\x7f"),                                                    # Delete
    (b"\x1b[1~", b"\x02"), (b"\x1b[7~", b"\x02"), (b"\x1b[H", b"\x02"), (b"\x1bOH", b"\x02"),  # Home
    (b"\x1b[4~", b"\x05"), (b"\x1b[8~", b"\x05"), (b"\x1b[F", b"\x05"), (b"\x1bOF", b"\x05"),  # End
    (b"\x1b[2~", b"\x1f"),                                                    # Insert
    (b"\x1b[5~", b"\x1b[V"), (b"\x1b[6~", b"\x1b[U"),                         # Page Up, Down
]


def _bbs_keys(data: bytes) -> bytes:
    out = bytearray()
    i = 0
    while i < len(data):
        for linux, bbs in _BBS_KEYS:
            if data.startswith(linux, i):
                out += bbs
                i += len(linux)
                break
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


class KeyTranslator:
    """Keys from a UTF-8 terminal to the code page 437 bytes a door expects.

    Bytes that are not valid UTF-8 pass unchanged; characters without a code page 437 form
    are dropped (a caller's terminal could not have sent them).
    bbs_keys: Linux terminals send 7Fh for Backspace and ESC "[3~" for Delete, where a BBS
    terminal sends 08h and 7Fh, and Home, End, Insert, Page Up and Page Down differ too; all are
    mapped as _BBS_KEYS says. (A sequence is recognised when it arrives in one read,
    as a terminal sends it.)
    """

    def __init__(self, utf8: bool = True, bbs_keys: bool = True):
        self.utf8 = utf8
        self.bbs_keys = bbs_keys
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="surrogateescape")

    def feed(self, data: bytes) -> bytes:
        if self.bbs_keys:
            data = _bbs_keys(data)
        if not self.utf8:
            return data
        out = bytearray()
        for ch in self._decoder.decode(data):
            code = ord(ch)
            if code < 0x80:
                out.append(code)
            elif 0xDC80 <= code <= 0xDCFF:
                out.append(code - 0xDC00)
            elif ch in _TO_CP437:
                out.append(_TO_CP437[ch])
        return bytes(out)
