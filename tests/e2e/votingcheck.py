"""An independent reader of the voting files, for checking what the programs leave on disk.

Written from the record layouts alone (it shares no code with the programs), so a fault in the
programs' own reader cannot hide the same fault in the files.
"""
import os
import re
import struct

UV, WV, CV = 548, 1880, 590
LEFTOVERS = ("UTEMP.DAT", "VTEMP.DAT", "CTEMP.DAT", "VOTING.JNL", "VOTING.JNT", "CONFIG.NEW")


def _find(dirpath, name):
    for entry in os.listdir(dirpath):
        if entry.upper() == name:
            return os.path.join(dirpath, entry)
    return None


def _text(b):
    return b.split(b"\0", 1)[0].decode("cp437")


def _i16(b, off):
    return struct.unpack_from("<h", b, off)[0]


def first_count(dirpath):
    path = _find(dirpath, "CONFIG.DAT")
    with open(path, "rb") as f:
        m = re.match(rb"\s*([+-]?\d+)", f.read())
    return int(m.group(1)) if m else None


def read_applications(dirpath):
    """The applications in slot order, each a dict of what the checks look at."""
    files = {}
    for name in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"):
        path = _find(dirpath, name)
        files[name] = b""
        if path:
            with open(path, "rb") as f:
                files[name] = f.read()
    u, w, c = files["USERVOTE.DAT"], files["WHOVOTED.DAT"], files["COMMENTS.DAT"]
    apps = []
    for k in range(len(u) // UV):
        ur, wr, cr = u[k * UV:(k + 1) * UV], w[k * WV:(k + 1) * WV], c[k * CV:(k + 1) * CV]
        app = {
            "handle": _text(ur[2:47]),
            "yesvotes": _i16(ur, 544),
            "novotes": _i16(ur, 546),
            "yes": [_i16(wr, 2 * i) for i in range(20)],
            "no": [_i16(wr, 940 + 2 * i) for i in range(20)],
            "yesnames": [_text(wr[40 + 45 * i:85 + 45 * i]) for i in range(20)],
            "used": [_i16(cr, 2 * i) for i in range(5)],
            "texts": [_text(cr[10 + 71 * i:81 + 71 * i]) for i in range(5)],
            "authors": [_text(cr[365 + 45 * i:410 + 45 * i]) for i in range(5)],
        }
        apps.append(app)
    return apps


def invariant_faults(dirpath):
    """What breaks the invariants between runs; an empty list when they hold."""
    faults = []
    sizes = {}
    for name, size in (("USERVOTE.DAT", UV), ("WHOVOTED.DAT", WV), ("COMMENTS.DAT", CV)):
        path = _find(dirpath, name)
        length = os.path.getsize(path) if path else 0
        if length % size:
            faults.append("%s is %d bytes, not whole records" % (name, length))
        sizes[name] = length // size
    if len(set(sizes.values())) != 1:
        faults.append("record counts differ: %r" % sizes)
    count = first_count(dirpath)
    if count != sizes["USERVOTE.DAT"]:
        faults.append("CONFIG.DAT counts %r, the files hold %d" % (count, sizes["USERVOTE.DAT"]))
    handles = [a["handle"] for a in read_applications(dirpath)]
    twice = sorted({h for h in handles if handles.count(h) > 1})
    if twice:
        faults.append("applications on file twice: %r" % twice)
    for name in LEFTOVERS:
        if _find(dirpath, name):
            faults.append("%s left behind" % name)
    return faults
