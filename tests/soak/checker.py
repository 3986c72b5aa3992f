#!/usr/bin/env python3
"""The soak's checker: reads the board's files from their byte layouts (sharing no code with
the programs) and holds them against what the callers saw confirmed.

    python3 tests/soak/checker.py BOARD_DIR [LEDGER]    (LEDGER defaults to BOARD_DIR/ledger.jsonl)
"""

import collections
import json
import os
import re
import struct
import sys

UV, WV, CV = 548, 1880, 590
NODE_RECORD = 15
USERMSG, NODEMSG = 0x0008, 0x0800
YESNEEDED, NONEEDED, MINLEVEL = 3, 3, 10
BUILTIN_PHONE = "3025550198"
VOTING_AT_REST = {"CONFIG.DAT", "USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT", "WELCOME.TXT",
                  "FINISH.TXT", "VOTING.LCK", "DOORS.LOG"}
# A line of the sysop's log, whole: time, program, node, user, name, event and its fields.
LOG_LINE = re.compile(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (tallix|formix|dialdex) '
                      r'node=\S+ user=\S+ name=("([^"\\]|\\.)*"|\S+) [a-z-]+( \w+=("([^"\\]|\\.)*"|\S+))*')
# Spinning: CPU time against wall time of one run, with room for start-up and a busy moment.
SPIN_SHARE, SPIN_ALLOWANCE = 0.5, 1.0
LONG_RUN = 5.0  # seconds

# Text fields of a uservote record: (offset, width).
UV_TEXTS = [(2, 45), (47, 23), (70, 4), (74, 15), (89, 30), (119, 30), (149, 30), (179, 30),
            (209, 32), (241, 32), (273, 15), (288, 15), (303, 15), (318, 30), (348, 30),
            (378, 30), (408, 30), (440, 21), (461, 21), (482, 21), (503, 21), (524, 20)]

# A handle is one line: the first message of a decision without its second is stray bytes, not
# part of a handle that runs into the next decision.
DECISION = re.compile(rb"\x01h\x01b([^\r\n]+?) has been voted (in|out)!\r\n"
                      rb"\x01h\x01b  Votes : Yes - (-?\d+), No - (-?\d+)\x01n\r\n", re.S)
NODE_MESSAGE = re.compile(rb"\x07\x01_\x01w\x01hNode ( ?\d+): \x01g(.*?)\x01n\x01g sent "
                          rb"(you|all nodes) a message:\r\n\x01w\x01h\x014(.*?)\x01n\r\n", re.S)
MESSAGE_TEXT = re.compile(r"(m\d+\.\d+) from node (\d+)$")
# What a caller is shown when a door waited long for another node, or gave up waiting.
WAIT_TEXTS = [re.compile(t) for t in (
    r"Error unlocking and reading NODE\.DAB", r"Error writing NODE\.DAB", r"NOPEN COLLISION",
    r"NOPEN: ACCESS DENIED", r"Another node is [^.;\r\n]+", r"Another node has held [^\r\n]*? too long")]
GIVE_UP_TEXT = re.compile(r"Another node has held .* too long")
BUSY_TEXT = "Another node is busy"
# Exit codes of a door that gave up waiting for another node's lock (FORMIX: before the form,
# or after it with the application kept in a spool file).
GAVE_UP_CODES = {"tallix": (3,), "formix": (3, 4), "dialdex": (33,)}
# FORMIX's exit code once it has kept the application in a spool file (however the run ends).
KEPT_CODE = 4
# A wait counts as one for a stopped node when it ends this long after the stop or less.
STOP_SLACK = 1.0



def torn_log_lines(path):
    """The lines of a sysop's log that nodes writing at once mixed or cut."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        lines = f.read().decode("ascii", "replace").split("\n")
    if lines[-1] != "":
        return ["%s does not end with a whole line" % path]
    return ["torn line in %s: %r" % (path, line[:120]) for line in lines[:-1] if not LOG_LINE.fullmatch(line)]

def wait_texts(screen):
    """The wait texts found in what a run showed, each once, in the order of WAIT_TEXTS."""
    found = []
    for pattern in WAIT_TEXTS:
        m = pattern.search(screen)
        if m:
            found.append(m.group(0).strip())
    return found


def waitedforstop(kind, ms, when, stops, stoppedlocks):
    """Whether a wait for `kind` fell in a stop of a node holding that lock: by the wait's own
    time (when the log line carries it and the stop its wall-clock window), else by its run."""
    if when and stops and all("wallstart" in s for s in stops):
        ended = when[0]
        began = ended - ms / 1000.0
        return any(s["lock"] == kind and s["wallstart"] < ended and began < s["wallend"] + STOP_SLACK
                   for s in stops)
    return kind in stoppedlocks


def wait_kind(what):
    """The kind of a wait log entry: a node record, a message file, a lock file or the file."""
    name = what.split(" gave up")[0]
    if name.startswith("NODE.DAB record"):
        return "node record"
    if name.upper().endswith(".MSG"):
        return "message file"
    return name


def percentile(values, p):
    """The nearest-rank percentile of a sorted list."""
    if not values:
        return None
    rank = max(1, -(-len(values) * p // 100))
    return values[int(rank) - 1]


def i16(b, off):
    return struct.unpack_from("<h", b, off)[0]


def text(b, off, width):
    return b[off:off + width].split(b"\0", 1)[0].decode("cp437")


def readfile(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def find(directory, name):
    for entry in os.listdir(directory):
        if entry.upper() == name:
            return os.path.join(directory, entry)
    return os.path.join(directory, name)


# -- the voting files ----------------------------------------------------------------------

def read_voting(doordir, problems):
    files = {n: readfile(find(doordir, n)) or b"" for n in ("USERVOTE.DAT", "WHOVOTED.DAT",
                                                             "COMMENTS.DAT")}
    counts = {}
    for name, size in (("USERVOTE.DAT", UV), ("WHOVOTED.DAT", WV), ("COMMENTS.DAT", CV)):
        if len(files[name]) % size:
            problems.append("%s is %d bytes, not whole records" % (name, len(files[name])))
        counts[name] = len(files[name]) // size
    if len(set(counts.values())) != 1:
        problems.append("record counts differ: %r" % counts)
    config = (readfile(find(doordir, "CONFIG.DAT")) or b"").split()
    values = [int(v) for v in config if re.fullmatch(rb"-?\d+", v)]
    if len(values) != 4 or len(config) != 4:
        problems.append("CONFIG.DAT does not hold four numbers: %r" % config)
    else:
        if values[0] != counts["USERVOTE.DAT"]:
            problems.append("CONFIG.DAT counts %d, USERVOTE.DAT holds %d"
                            % (values[0], counts["USERVOTE.DAT"]))
        if values[1:] != [YESNEEDED, NONEEDED, MINLEVEL]:
            problems.append("CONFIG.DAT settings changed: %r" % values[1:])
    for name in os.listdir(doordir):
        if name.upper() not in VOTING_AT_REST:
            problems.append("%s left in the voting directory" % name)
    problems += torn_log_lines(os.path.join(doordir, "DOORS.LOG"))

    apps = []
    u, w, c = files["USERVOTE.DAT"], files["WHOVOTED.DAT"], files["COMMENTS.DAT"]
    for k in range(min(counts.values())):
        ur, wr, cr = u[k * UV:(k + 1) * UV], w[k * WV:(k + 1) * WV], c[k * CV:(k + 1) * CV]
        handle = text(ur, 2, 45)
        where = "slot %d (%s)" % (k, handle)
        for off, width in UV_TEXTS:
            if 0 not in ur[off:off + width]:
                problems.append("%s: text at %d has no end" % (where, off))
        yes, no = i16(ur, 544), i16(ur, 546)
        if not (0 <= yes < YESNEEDED and 0 <= no < NONEEDED):
            problems.append("%s: counts %d yes, %d no on file" % (where, yes, no))
        lists = {}
        for side, base in (("yes", 0), ("no", 940)):
            nums = [i16(wr, base + 2 * i) for i in range(20)]
            used = [n for n in nums if n]
            if nums[:len(used)] != used:
                problems.append("%s: %s voters not filled from the front" % (where, side))
            names = [text(wr, base + 40 + 45 * i, 45) for i in range(20)]
            lists[side] = list(zip(nums[:len(used)], names[:len(used)]))
        used = [i16(cr, 2 * i) for i in range(5)]
        if any(x not in (0, 1) for x in used) or used != sorted(used, reverse=True):
            problems.append("%s: comment slots %r" % (where, used))
        comments = [(text(cr, 10 + 71 * i, 71), text(cr, 365 + 45 * i, 45))
                    for i in range(5) if used[i] == 1]
        apps.append(dict(handle=handle, yes=lists["yes"], no=lists["no"], comments=comments,
                         full=sum(used) == 5, texts=[text(ur, off, width) for off, width in UV_TEXTS[1:]]))
    handles = [a["handle"] for a in apps]
    for h, n in collections.Counter(handles).items():
        if n > 1:
            problems.append("application %s on file %d times" % (h, n))
    return apps


def read_decisions(path, problems):
    """The short messages for user 1, which only decisions send: each decision is two."""
    data = readfile(path) or b""
    decided = collections.Counter()
    pos = 0
    for m in DECISION.finditer(data):
        if m.start() != pos:
            problems.append("user 1's messages hold stray bytes at %d: %r" % (pos, data[pos:m.start()][:60]))
        pos = m.end()
        handle, verdict = m.group(1).decode("cp437"), m.group(2).decode()
        yes, no = int(m.group(3)), int(m.group(4))
        if (verdict == "in" and yes != YESNEEDED) or (verdict == "out" and no != NONEEDED):
            problems.append("%s voted %s with %d yes, %d no" % (handle, verdict, yes, no))
        decided[handle] += 1
    if pos != len(data):
        problems.append("user 1's messages end in stray bytes: %r" % data[pos:][:80])
    return decided, len(data)


# -- the board list ------------------------------------------------------------------------

def read_boardlist(path, problems):
    data = readfile(path)
    if data is None:
        problems.append("DIALDEX.DAT missing")
        return []
    if not data.endswith(b"\r\n"):
        problems.append("DIALDEX.DAT does not end with a line end")
        return []
    lines = data[:-2].decode("cp437").split("\r\n")
    pos = 0

    class Bad(Exception):
        pass

    def take(limit):
        nonlocal pos
        if pos >= len(lines):
            raise Bad("cut short")
        pos += 1
        if len(lines[pos - 1]) > limit:
            raise Bad("line %d longer than %d" % (pos, limit))
        return lines[pos - 1]

    def number():
        v = take(5)
        if not v.isdigit() or int(v) > 65535:
            raise Bad("number %r at line %d" % (v, pos))
        return int(v)

    def flag():
        v = take(1)
        if v not in ("T", "F"):
            raise Bad("flag %r at line %d" % (v, pos))
        return v == "T"

    boards = []
    try:
        while True:
            phone, name = take(10), take(50)
            number()
            take(6)
            filedby = take(40)
            if flag():
                take(30)
                number()
                number()
                take(60), take(60), take(60)
                if flag():
                    while True:
                        take(10)
                        number()
                        take(32)
                        if not flag():
                            break
            boards.append((phone, name, filedby))
            if not flag():
                break
        if pos != len(lines):
            raise Bad("%d lines after the end" % (len(lines) - pos))
    except Bad as e:
        problems.append("DIALDEX.DAT unreadable: %s" % e)
    return boards


# -- node messages and the node file -------------------------------------------------------

def parse_node_messages(data, receiver, problems):
    """(id, sender, to-all) of each message in a node's message stream, in order."""
    out = []
    pos = 0
    for m in NODE_MESSAGE.finditer(data):
        if m.start() != pos:
            problems.append("node %d's messages hold stray bytes: %r" % (receiver, data[pos:m.start()][:60]))
        pos = m.end()
        line = m.group(4).decode("cp437")
        t = MESSAGE_TEXT.match(line)
        if not t or int(t.group(2)) != int(m.group(1)):
            problems.append("node %d got a message it cannot place: %r" % (receiver, line))
            continue
        out.append((t.group(1), int(m.group(1)), m.group(3) == b"all nodes"))
    if pos != len(data):
        problems.append("node %d's messages end in stray bytes: %r" % (receiver, data[pos:][:80]))
    return out


def read_nodes(path):
    data = readfile(path) or b""
    return [struct.unpack_from("<BBBHHHHI", data, i)
            for i in range(0, len(data) - NODE_RECORD + 1, NODE_RECORD)]


# -- the whole check -----------------------------------------------------------------------

def load_ledger(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def check(root, ledgerpath, busy_allowed=False):
    """`busy_allowed`: the board's directory is on a network file system, where a lock held
    for one operation may take over 2 s when many nodes queue for it; the busy line that tells
    the caller so is then noted, not a problem."""
    problems, notes = [], []
    events = load_ledger(ledgerpath)
    start = [e for e in events if e["t"] == "start"]
    nodecount = start[0]["nodes"] if start else 8
    pace = start[0].get("pace", "quick") if start else "quick"
    doordir, dialdir = os.path.join(root, "DOOR"), os.path.join(root, "DIAL")
    msgs = os.path.join(root, "DATA", "MSGS")

    apps = read_voting(doordir, problems)
    onfile = {a["handle"]: a for a in apps}
    decided, usermsg_bytes = read_decisions(os.path.join(msgs, "0001.MSG"), problems)
    # A decision tells the sysop before the application is removed, so a run killed in between
    # leaves both: the sysop's two messages and the application, to be decided again. Only an
    # application with a vote whose run was cut short (status "maybe") may show that.
    cutshort = collections.Counter(e["handle"] for e in events
                                   if e["t"] == "vote" and e["status"] == "maybe")
    for h, n in decided.items():
        if n > 1 + cutshort[h]:
            problems.append("%s decided %d times" % (h, n))
    for h in decided:
        if h in onfile and not cutshort[h]:
            problems.append("%s decided and still on file" % h)

    # Applications: the last word of each applicant's run.
    appstatus = {}
    for e in events:
        if e["t"] == "app" and e["status"] != "shown":
            appstatus[e["handle"]] = e["status"]
    lost = 0
    for h, status in appstatus.items():
        places = (h in onfile) + decided[h]
        # Places beyond one are the decisions told before a removal a killed run never wrote.
        most = 1 + cutshort[h]
        if status == "confirmed" and not 1 <= places <= most:
            problems.append("confirmed application %s found %d times" % (h, places))
            lost += places == 0
        elif status == "none" and places:
            problems.append("application %s never completed but on file or decided" % h)
        elif status == "maybe" and places > most:
            problems.append("application %s found %d times" % (h, places))
    for h in list(onfile) + list(decided):
        if h not in appstatus:
            problems.append("application %s that no caller made" % h)
    # Every application on file holds what its applicant typed, field by field.
    typed = {e["handle"]: e["typed"] for e in events if e["t"] == "app" and e.get("typed")}
    for h, app in onfile.items():
        if h in typed and app["texts"] != typed[h]:
            changed = [(i, a, b) for i, (a, b) in enumerate(zip(typed[h], app["texts"])) if a != b]
            problems.append("application %s on file differs from what was typed: %r" % (h, changed[:3]))

    # Votes.
    votes = collections.Counter()
    recounted = 0
    for e in events:
        if e["t"] != "vote":
            continue
        votes[e["status"]] += 1
        h = e["handle"]
        if e["status"] == "deciding":
            # The screen's count said this vote decides; when another node had changed the
            # count meanwhile, the vote is recorded instead.
            app = onfile.get(h)
            if decided[h]:
                continue
            if app and e["voter"] in [n for n, _ in app[e["side"]]]:
                recounted += 1
                continue
            problems.append("vote deciding %s: neither decided nor recorded" % h)
            lost += 1
        elif e["status"] == "recorded":
            if decided[h]:
                continue
            app = onfile.get(h)
            if app is None:
                problems.append("recorded vote on %s: application gone undecided" % h)
                lost += 1
                continue
            voters = app[e["side"]]
            if e["voter"] not in [n for n, _ in voters] and len(voters) < 20:
                problems.append("recorded %s vote of user %d missing on %s" % (e["side"], e["voter"], h))
                lost += 1
            if e["comment"] and e["comment"] not in [t for t, _ in app["comments"]] and not app["full"]:
                problems.append("comment %r missing on %s" % (e["comment"], h))
                lost += 1

    # Nothing on file that no caller did: every voter of an application cast a vote on it (one
    # that counted, or one whose run was cut short), every comment was typed by one.
    cast = collections.defaultdict(set)
    typedcomments = collections.defaultdict(set)
    for e in events:
        if e["t"] == "vote" and e["status"] in ("recorded", "deciding", "maybe"):
            cast[(e["handle"], e["side"])].add(e["voter"])
            if e.get("comment"):
                typedcomments[e["handle"]].add(e["comment"])
    for h, app in onfile.items():
        for side in ("yes", "no"):
            for number, name in app[side]:
                if number not in cast[(h, side)]:
                    problems.append("%s vote of user %d (%s) on %s that nobody cast" % (side, number, name, h))
        for comment, author in app["comments"]:
            if comment not in typedcomments[h]:
                problems.append("comment %r by %s on %s that nobody wrote" % (comment, author, h))

    if recounted:
        notes.append("%d vote(s) meant to decide were recorded: the count had changed on "
                     "another node" % recounted)

    # Boards.
    boards = read_boardlist(find(dialdir, "DIALDEX.DAT"), problems)
    phones = collections.Counter(p for p, _, _ in boards)
    for p, n in phones.items():
        if n > 1:
            problems.append("board %s listed %d times" % (p, n))
    if BUILTIN_PHONE not in phones:
        problems.append("the built-in board is gone")
    adds, dels, names = {}, {}, {}
    for e in events:
        if e["t"] == "board":
            (adds if e["op"] == "add" else dels)[e["phone"]] = e["status"]
            if e["op"] == "add" and e.get("name"):
                names[e["phone"]] = e["name"]
    for p, name, _ in boards:
        if p in names and name != names[p]:
            problems.append("board %s listed as %r, added as %r" % (p, name, names[p]))
    for p, status in adds.items():
        listed = p in phones
        deleted = dels.get(p)
        if status == "confirmed" and deleted == "confirmed" and listed:
            problems.append("board %s listed after its confirmed deletion" % p)
        elif status == "confirmed" and deleted in (None, "none") and not listed:
            problems.append("confirmed board %s not listed" % p)
            lost += 1
        elif status == "none" and listed:
            problems.append("board %s listed though its add was never finished" % p)
    for p in phones:
        if p != BUILTIN_PHONE and p not in adds:
            problems.append("board %s that no caller added" % p)
    if os.path.exists(os.path.join(dialdir, "DIALDEX.TMP")):
        notes.append("DIALDEX.TMP left by a run killed while saving")

    # Node messages: what the host collected between doors plus what still waits.
    got = collections.Counter()
    nodes = read_nodes(os.path.join(root, "CTRL", "NODE.DAB"))
    waiting = {}
    streams = collections.defaultdict(list)
    for e in events:
        if e["t"] == "delivered":
            streams[e["node"]].append(e["text"].encode("cp437"))
    for n in range(1, nodecount + 1):
        rest = readfile(os.path.join(msgs, "N%03d.MSG" % n)) or b""
        waiting[n] = len(rest)
        for chunk in streams[n] + [rest]:
            for ident, sender, toall in parse_node_messages(chunk, n, problems):
                got[(ident, n)] += 1
    sent = {}
    for e in events:
        if e["t"] == "msg":
            if e["status"] == "sent" or e["id"] not in sent:
                sent[e["id"]] = e
    delivered = 0
    for ident, e in sent.items():
        for n in e["to"]:
            k = got.pop((ident, n), 0)
            delivered += k
            if e["status"] == "sent" and k != 1:
                problems.append("message %s to node %d delivered %d times" % (ident, n, k))
                lost += k == 0
            elif k > 1:
                problems.append("message %s to node %d delivered %d times" % (ident, n, k))
    for (ident, n), k in got.items():
        problems.append("message %s at node %d that nobody sent (%d times)" % (ident, n, k))

    spurious = 0
    if len(nodes) != nodecount:
        problems.append("NODE.DAB holds %d records" % len(nodes))
    for n, rec in enumerate(nodes[:nodecount], 1):
        state, activity, flags, nodeuser = rec[0], rec[2], rec[5], rec[3]
        if state != 3:
            problems.append("node %d in state %d" % (n, state))
        # Back at the board's menu after every door: no node is left shown running one.
        if activity != 0:
            problems.append("node %d left with activity %d (running a door) at the end" % (n, activity))
        if waiting[n] and not flags & NODEMSG:
            problems.append("node %d has %d bytes of messages waiting without its flag" % (n, waiting[n]))
        if flags & NODEMSG and not waiting[n]:
            spurious += 1
        want_user = nodeuser == 1 and usermsg_bytes > 0
        if bool(flags & USERMSG) != want_user:
            problems.append("node %d (user %d): usermsg %s, user 1 has %d bytes waiting"
                            % (n, nodeuser, bool(flags & USERMSG), usermsg_bytes))
    if spurious:
        notes.append("%d node(s) flagged with an empty message file (a message read just "
                     "after its flag was lowered)" % spurious)

    # Runs, and what they waited for.
    stops = [e for e in events if e["t"] == "stop"]
    runs = collections.Counter()
    faults = collections.Counter()
    worst = 0.0
    worstlong = 0.0  # among runs of a few seconds or more, where start-up does not count
    busiest = None
    waits = collections.defaultdict(list)      # kind -> ms, every holder running
    stopwaits = collections.defaultdict(list)  # kind -> ms, a stopped node held the lock
    gaveup = collections.Counter()
    shown = collections.Counter()
    for e in events:
        if e["t"] == "run":
            runs[e["program"]] += 1
            if e.get("fault"):
                faults[e["fault"]] += 1
            started, ended = e.get("started", e.get("at", 0)), e.get("at", 0)
            overlapping = [s for s in stops if s["start"] < ended and started < s["end"] + STOP_SLACK]
            stoppedlocks = {s["lock"] for s in overlapping}
            for what, ms, *when in e.get("waits", []):
                kind = wait_kind(what)
                (stopwaits if waitedforstop(kind, ms, when, stops, stoppedlocks) else waits)[kind].append(ms)
                if what.endswith(" gave up"):
                    gaveup[kind] += 1
            for text in e.get("shown", []):
                shown[text] += 1
                if not overlapping and not (busy_allowed and BUSY_TEXT in text):
                    problems.append("node %d %s showed %r while every node ran"
                                    % (e["node"], e["program"], text))
            if e.get("stuck"):
                problems.append("node %d %s did not end: %s" % (e["node"], e["program"], e["stuck"]))
                continue
            expected = list(e["expected"])
            gave_up_logged = any(what.endswith(" gave up") for what, *_ in e.get("waits", []))
            if overlapping and (gave_up_logged
                                or any(GIVE_UP_TEXT.search(t) for t in e.get("shown", []))):
                # Gave up waiting for a node that was stopped: the documented way out. A caller
                # who hung up meanwhile may not have read the line, but the wait log has it.
                expected.extend(GAVE_UP_CODES.get(e["program"], ()))
            if e["program"] == "formix" and any(
                    what.endswith((" ended", " gave up")) for what, *_ in e.get("waits", [])):
                # The lock wait after the form came to nothing (the host's signal, a hangup, the
                # limit): the application is kept in a spool file for the next run.
                expected.append(KEPT_CODE)
            if e["code"] not in expected:
                problems.append("node %d %s ended with %r (fault %s), expected %r"
                                % (e["node"], e["program"], e["code"], e["fault"], expected))
            if e["code"] in GAVE_UP_CODES.get(e["program"], ()) and e["code"] in expected:
                faults["gave up waiting"] += 1
            if e["cpu"] is not None and e["wall"]:
                worst = max(worst, e["cpu"] / e["wall"])
                if e["wall"] >= LONG_RUN:
                    worstlong = max(worstlong, e["cpu"] / e["wall"])
                if busiest is None or e["cpu"] > busiest["cpu"]:
                    busiest = dict(program=e["program"], node=e["node"], cpu=round(e["cpu"], 3),
                                   wall=round(e["wall"], 3))
                if e["cpu"] > SPIN_SHARE * e["wall"] + SPIN_ALLOWANCE:
                    problems.append("node %d %s spun: %.2fs CPU in %.2fs" % (e["node"], e["program"], e["cpu"], e["wall"]))
        elif e["t"] == "script":
            problems.append("node %d's script: %s" % (e["node"], e["error"]))
        elif e["t"] == "drill":
            faults["damaged " + e["kind"]] += 1
            if not e["ok"]:
                problems.append("damage drill failed: %r" % e)
        elif e["t"] == "worker" and e["alive"]:
            problems.append("callers still running at the end: %r" % e["alive"])
        elif e["t"] == "stop":
            faults["stopped holding " + e["lock"]] += 1
    end = [e for e in events if e["t"] == "end"]
    if end and end[-1]["alive"]:
        problems.append("callers still running at the end: %r" % end[-1]["alive"])
    cpu = sum(e["cpu"] or 0 for e in events if e["t"] == "run")
    doorwall = sum(e["wall"] or 0 for e in events if e["t"] == "run")

    def table(found):
        out = {}
        for kind, values in sorted(found.items()):
            values.sort()
            out[kind] = dict(count=len(values), p50=percentile(values, 50),
                             p99=percentile(values, 99), max=values[-1])
        return out

    return dict(problems=problems, notes=notes, seconds=end[-1]["seconds"] if end else None,
                runs=dict(runs), faults=dict(faults), lost=lost,
                applications=sum(1 for s in appstatus.values() if s == "confirmed"),
                decisions=sum(decided.values()), pending=len(apps), votes=dict(votes),
                boards_added=sum(1 for s in adds.values() if s == "confirmed"),
                boards_deleted=sum(1 for s in dels.values() if s == "confirmed"),
                boards_listed=len(boards),
                messages_sent=sum(len(e["to"]) for e in sent.values() if e["status"] == "sent"),
                messages_delivered=delivered, worst_cpu_share=round(worst, 3),
                worst_cpu_share_long=round(worstlong, 4), nodes=nodecount, pace=pace, busiest_run=busiest, door_cpu=round(cpu, 1),
                door_wall=round(doorwall, 1), waits=table(waits), stopped_waits=table(stopwaits),
                gave_up=dict(gaveup), shown=dict(shown), stops=len(stops))


def summary_line(r, seed=None):
    return ("soak: %d callers, %ss, %d runs (%s), faults %s, drills ok; %d applications, %d "
            "decisions, %d votes recorded, %d boards added, %d deleted, %d node messages "
            "delivered of %d sent; worst CPU share %.2f; lost %d; problems %d%s"
            % (r.get("nodes", 8), r["seconds"], sum(r["runs"].values()),
               ", ".join("%s %d" % kv for kv in sorted(r["runs"].items())),
               ", ".join("%s %d" % kv for kv in sorted(r["faults"].items())) or "none",
               r["applications"], r["decisions"],
               r["votes"].get("recorded", 0) + r["votes"].get("deciding", 0),
               r["boards_added"], r["boards_deleted"], r["messages_delivered"],
               r["messages_sent"], r["worst_cpu_share"], r["lost"], len(r["problems"]),
               "" if seed is None else "; seed %d" % seed))


def waits_table(r):
    """The waits for other nodes as lines: every holder running, then a node stopped."""
    lines = []
    for title, found in (("waits for another node (every node running)", r["waits"]),
                         ("waits for a stopped node's lock", r["stopped_waits"])):
        lines.append("%s:" % title)
        if not found:
            lines.append("  none")
        for kind, t in found.items():
            lines.append("  %-14s %6d waits  p50 %5d ms  p99 %5d ms  max %5d ms"
                         % (kind, t["count"], t["p50"], t["p99"], t["max"]))
    if r.get("busiest_run"):
        b = r["busiest_run"]
        lines.append("busiest run: %s on node %d, %.2f s CPU in %.1f s; all door runs %.1f s CPU "
                     "in %.0f s; the most CPU for its time of a run of %.0f s or more: %.2f%%"
                     % (b["program"], b["node"], b["cpu"], b["wall"], r["door_cpu"],
                        r["door_wall"], LONG_RUN, 100 * r["worst_cpu_share_long"]))
    return "\n".join(lines)


def main():
    root = sys.argv[1]
    ledger = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "ledger.jsonl")
    r = check(root, ledger)
    for p in r["problems"]:
        print("PROBLEM:", p)
    for n in r["notes"]:
        print("note:", n)
    print(waits_table(r))
    print(summary_line(r))
    return 1 if r["problems"] else 0


if __name__ == "__main__":
    sys.exit(main())
