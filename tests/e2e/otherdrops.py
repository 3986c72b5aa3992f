"""Drop files as the hosts that write DOOR32.SYS, DOOR.SYS or DORINFOn.DEF write them: CR LF
lines, the usual values, from the formats' public descriptions. Each maker returns the file's
bytes; `lines` replaces single lines (1-based) to make a damaged one."""


def _file(lines, changes):
    lines = list(lines)
    for number, text in (changes or {}).items():
        lines[number - 1] = text
    return b"".join((l if isinstance(l, bytes) else l.encode("cp437")) + b"\r\n" for l in lines)


def door32_sys(name="Ann Caller", real="Ann Q Caller", number=7, level=50, minutes=45,
               emulation=1, node=1, comm=0, handle=0, baud=0, lines=None):
    return _file([str(comm), str(handle), str(baud), "Ringside BBS Host 3.1", str(number), real,
                  name, str(level), str(minutes), str(emulation), str(node)], lines)


def door_sys(name="Ann Caller", full="Ann Q Caller", number=7, level=50, seconds=2700,
             graphics="GR", node=1, baud=0, screen=24, sysop="Sam Sysop", lines=None):
    port = "COM0:" if baud == 0 else "COM1:"
    return _file([
        port, str(baud), "8", str(node), str(baud or 38400), "Y", "N", "Y", "Y",
        full, "Springfield, IL", "217 555-0100", "217 555-0199", "SECRET", str(level), "42",
        "01/01/27", str(seconds), str(seconds // 60), graphics, str(screen), "N", "1,2,3", "1",
        "12/31/99", str(number), "Z", "3", "17", "0", "9999", "04/01/70", "C:\\BBS\\",
        "C:\\BBS\\GEN\\", sysop, name, "00:00", "Y", "N", "Y", "7", "0", "01/01/27", "17:30",
        "16:10", "9999", "0", "120", "2048", "a comment", "3", "11",
    ], lines)


def dorinfo_def(first="ANN", last="CALLER", level=50, minutes=45, graphics=1, baud=0,
                board="Ringside BBS", lines=None, fossil=True):
    rows = [board, "SAM", "SYSOP", "COM0" if baud == 0 else "COM1",
            "0" if baud == 0 else "%d BAUD,N,8,1" % baud, "0", first, last, "Springfield, IL",
            str(graphics), str(level), str(minutes)]
    if fossil:
        rows.append("-1")
    return _file(rows, lines)
