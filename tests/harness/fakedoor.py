"""A stand-in door for testing the harness and the host: it sets its terminal raw, reports
how it was started, shows a code page 437 box and coloured cells, then reports every byte it
reads as hex on a line of its own. "q" ends it with exit code 7; a hangup (SIGHUP or the end
of its input) ends it with 0 after creating HUNGUP in its current directory."""

import os
import sys
import textwrap

SOURCE = textwrap.dedent(r'''
    import os, signal, sys, termios, tty
    saved = termios.tcgetattr(0)
    def bye(code):
        try:
            termios.tcsetattr(0, termios.TCSANOW, saved)
        except termios.error:
            pass                      # the terminal is gone after a hangup
        os._exit(code)
    def hup(*_):
        open("HUNGUP", "w").close()
        bye(0)
    signal.signal(signal.SIGHUP, hup)
    tty.setraw(0)
    out = os.fdopen(1, "wb", buffering=0)
    out.write(b"junk\r\n\x1b[2J" + b"\xc9\xcd\xcd\xbb TOP\r\n")
    out.write(b"\x1b[0;1;33;44mYB\x1b[0m \x1b[5;31mBR\x1b[0m \x1b[32mG\x1b[0m\r\n")
    out.write(("args %r\r\ncwd %s\r\nQTRXNODE %s\r\n" % (sys.argv[1:], os.getcwd(),
               os.environ.get("QTRXNODE"))).encode())
    out.write(b"ready\r\n")
    while True:
        try:
            data = os.read(0, 64)
        except OSError:
            hup()
        if not data:
            hup()
        out.write(b"keys " + data.hex().encode() + b"\r\n")
        if b"q" in data:
            bye(7)
''')


def write_fake_door(path):
    """Writes the stand-in door as an executable script at path; returns path."""
    with open(path, "w") as f:
        f.write("#!%s\n" % sys.executable + SOURCE)
    os.chmod(path, 0o755)
    return path
