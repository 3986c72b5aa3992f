"""Drop files of other hosts that doorhost writes besides XTRN.DAT."""

from . import __version__
from .board import write_atomically
from .cp437 import to_cp437

# DOOR32.SYS's communication types.
COMM_LOCAL = 0
COMM_TELNET = 2


def door32_lines(settings, node, handle):
    """The eleven lines of DOOR32.SYS for the caller of `settings` on `node`. `handle` is the
    descriptor of the caller's socket that the door inherits, or None: the door then talks on
    its standard input and output (comm type local)."""
    emulation = 1 if settings["terminal"] in ("Yes", "Mono") else 0
    return [
        str(COMM_TELNET if handle is not None else COMM_LOCAL),
        str(handle if handle is not None else 0),
        "38400" if handle is not None else "0",
        "doorhost %s" % __version__,
        str(settings["number"]),
        settings["name"],
        settings["name"],
        str(settings["level"]),
        str(max(0, settings["seconds"]) // 60),
        str(emulation),
        str(node),
    ]


def write_door32(path, settings, node, handle):
    write_atomically(path, b"".join(to_cp437(line) + b"\r\n"
                                    for line in door32_lines(settings, node, handle)))
