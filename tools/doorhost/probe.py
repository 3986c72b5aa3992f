"""The probe of a shared directory: run before a board's nodes on several machines go live.

    doorhost probe PATH1 PATH2            two paths to one directory on this machine (two mounts)
    doorhost probe --listen ADDR:PORT PATH        on the second machine: waits for the first run
    doorhost probe --peer ADDR:PORT --token T PATH on the first machine, with the listener's token

It works in a directory of its own inside the shared one (removed at the end) and checks what the
doors rely on when nodes share the board's files through different paths: locks exclude each other,
exclusive creates have one winner, appends interleave untorn, and whatever one side wrote before it
released a lock (a size, an in-place change, a rename, a new or removed file) is seen by the other
as soon as it takes the lock. Each finding says what a board on this directory would lose.
Exit status 0 when everything held, 1 when something failed, 2 when the probe could not run.

The two sides run in two processes (a child here, or the run on the other machine over a TCP
connection), each with its own open files, as two nodes' doors are."""

import ctypes
import errno
import fcntl
import json
import os
import secrets
import signal
import socket
import struct
import sys
import time

ROUNDS = 5        # each staleness check is tried this often: a cache shows itself only sometimes
RACE_FILES = 200  # names both sides race to create
APPENDS = 1000    # records each side appends
RECORD = 64       # bytes in an appended record
CLOSE_RELEASE = 2  # seconds a closed descriptor's lock may take to go
FALLOC_FL_KEEP_SIZE = 1

_libc = ctypes.CDLL(None, use_errno=True)
_libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64]


def _flock(kind, start, length):
    return struct.pack("hh4xqqi4x", kind, os.SEEK_SET, start, length, 0)


class Side:
    """One side's file operations on the probe directory as its own path reaches it. Every
    operation is named, so that the other side can be told to do it by message."""

    def __init__(self, root):
        self.root = root
        self.fds = {}
        self.child = None

    def _path(self, name):
        return os.path.join(self.root, name)

    def open(self, key, name, create=False):
        flags = os.O_RDWR | os.O_NOFOLLOW | (os.O_CREAT if create else 0)
        self.close(key)
        self.fds[key] = os.open(self._path(name), flags, 0o660)
        return True

    def close(self, key):
        fd = self.fds.pop(key, None)
        if fd is not None:
            os.close(fd)
        return True

    def lock(self, key, start=0, length=0):
        """An open-file-description write lock without waiting: True when it was granted."""
        try:
            fcntl.fcntl(self.fds[key], fcntl.F_OFD_SETLK, _flock(fcntl.F_WRLCK, start, length))
            return True
        except OSError as e:
            if e.errno in (errno.EAGAIN, errno.EACCES):
                return False
            raise

    def lockwait(self, key, seconds=10):
        deadline = time.monotonic() + seconds
        while not self.lock(key):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def unlock(self, key):
        fcntl.fcntl(self.fds[key], fcntl.F_OFD_SETLK, _flock(fcntl.F_UNLCK, 0, 0))
        return True

    def size(self, key):
        return os.fstat(self.fds[key]).st_size

    def pread(self, key, offset, length):
        return os.pread(self.fds[key], length, offset).decode("latin-1")

    def refresh(self, key):
        """What the doors do before they trust a shared file: a one-byte space reservation
        inside it (FALLOC_FL_KEEP_SIZE), which changes nothing but makes a caching client ask
        its server again. The errno when the server refuses it, else 0."""
        fd = self.fds[key]
        size = os.fstat(fd).st_size
        if _libc.fallocate(fd, FALLOC_FL_KEEP_SIZE, max(0, size - 1), 1) == 0:
            return 0
        return ctypes.get_errno()

    def write(self, key, offset, text):
        fd = self.fds[key]
        os.pwrite(fd, text.encode("latin-1"), offset)
        os.fsync(fd)
        return True

    def append(self, key, text):
        fd = self.fds[key]
        os.lseek(fd, 0, os.SEEK_END)
        os.write(fd, text.encode("latin-1"))
        os.fsync(fd)
        return True

    def replace(self, name, text):
        """A new file renamed over `name`, as the doors replace a file."""
        temp = self._path(".%s.%d" % (name, os.getpid()))
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o660)
        os.write(fd, text.encode("latin-1"))
        os.fsync(fd)
        os.close(fd)
        os.rename(temp, self._path(name))
        dfd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(dfd)
        os.close(dfd)
        return True

    def readfile(self, name):
        try:
            with open(self._path(name), "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return None

    def remove(self, name):
        os.unlink(self._path(name))
        return True

    def createrace(self, prefix, count):
        """Tries to create each of `count` names exclusively; the numbers of those it won."""
        won = []
        for i in range(count):
            try:
                fd = os.open(self._path("%s%d" % (prefix, i)),
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o660)
                os.close(fd)
                won.append(i)
            except FileExistsError:
                pass
        return won

    def appendmany(self, name, tag, count):
        fd = os.open(self._path(name), os.O_WRONLY | os.O_APPEND | os.O_NOFOLLOW,
                     0o660)
        try:
            for i in range(count):
                os.write(fd, ("%s%06d" % (tag, i)).ljust(RECORD - 1, ".").encode() + b"\n")
            os.fsync(fd)
        finally:
            os.close(fd)
        return True

    def holdlock(self, name):
        """A child process takes a lock on `name` and keeps it until it is killed."""
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            fd = os.open(self._path(name), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o660)
            fcntl.fcntl(fd, fcntl.F_OFD_SETLKW, _flock(fcntl.F_WRLCK, 0, 0))
            os.write(w, b"x")
            signal.pause()
            os._exit(0)
        os.close(w)
        os.read(r, 1)
        os.close(r)
        self.child = pid
        return True

    def killholder(self):
        os.kill(self.child, signal.SIGKILL)
        os.waitpid(self.child, 0)
        self.child = None
        return True

    def end(self):
        for key in list(self.fds):
            self.close(key)
        if self.child:
            self.killholder()
        return True


class Remote:
    """The other side, driven by messages: one JSON line a call, one JSON line back."""

    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer
        self.pending = False

    def start(self, name, *args):
        self.writer.write(json.dumps([name] + list(args)) + "\n")
        self.writer.flush()
        self.pending = True

    def result(self):
        line = self.reader.readline()
        self.pending = False
        if not line:
            raise ProbeError("the other side ended")
        reply = json.loads(line)
        if "error" in reply:
            raise ProbeError("the other side: %s" % reply["error"])
        return reply["value"]

    def __getattr__(self, name):
        def call(*args):
            self.start(name, *args)
            return self.result()
        return call


class ProbeError(Exception):
    pass


class Note(str):
    """What a check that held saw on the way, for the sysop."""

def serve(side, reader, writer):
    """The other side's loop: carries out each named operation it is sent until "end"."""
    while True:
        line = reader.readline()
        if not line:
            side.end()
            return
        name, *args = json.loads(line)
        try:
            if name.startswith("_") or not hasattr(Side, name):
                raise ProbeError("no operation %r" % name)
            reply = {"value": getattr(side, name)(*args)}
        except Exception as e:  # noqa: BLE001 - every failure goes back to the asking side
            reply = {"error": "%s: %s" % (name, e)}
        writer.write(json.dumps(reply) + "\n")
        writer.flush()
        if name == "end":
            return


# -- the checks: each returns None when it held, else what was seen

def check_lock_exclusion(a, b):
    a.open("l", "LOCK", True)
    b.open("l", "LOCK", True)
    try:
        if not a.lock("l"):
            return "the first side could not lock a file nobody held"
        if b.lock("l"):
            return "a whole-file lock taken through the other path was granted here too"
        a.unlock("l")
        if not b.lock("l", 0, 15):
            return "a lock released through the other path still refused this side"
        if not a.lock("l", 15, 15):
            return "a lock on bytes 15-29 was refused while the other side held only 0-14"
        if a.lock("l", 10, 10):
            return "a lock on bytes 10-19 was granted while the other side held 0-14"
        b.close("l")
        # A network client may let the server drop a closed descriptor's locks a moment
        # later; the doors' retries of a refused open wait about two seconds.
        started = time.monotonic()
        if not a.lockwait("l", CLOSE_RELEASE):
            return "a lock was still held %d s after the descriptor holding it was closed" % (
                CLOSE_RELEASE)
        waited = time.monotonic() - started
        if waited > 0.05:
            return Note("a closed descriptor's lock was released %.2f s after the close" % waited)
        return None
    finally:
        a.close("l")
        b.close("l")


def check_lock_on_kill(a, b):
    a.holdlock("HELD")
    b.open("h", "HELD")
    try:
        if b.lock("h"):
            return "a lock held by a process through the other path was granted here"
        a.killholder()
        if not b.lockwait("h", 5):
            return "the lock of a killed process through the other path was still held after 5 s"
        return None
    finally:
        b.close("h")


def _both(a, b, name, *args):
    """Runs operation `name` on both sides at once; both results, the other side's always
    collected, so that a failure here leaves the conversation in step."""
    b.start(name, *args)
    try:
        mine = getattr(a, name)(*args)
    finally:
        theirs = b.result()
    return mine, theirs


def check_create_race(a, b):
    won_a, won_b = (set(w) for w in _both(a, b, "createrace", "RACE", RACE_FILES))
    both = won_a & won_b
    neither = set(range(RACE_FILES)) - won_a - won_b
    if both:
        return "of %d exclusive creates raced from both sides, %d had two winners" % (
            RACE_FILES, len(both))
    if neither:
        # The file is there and nobody was told it was theirs: a door takes that for another
        # node's file and makes its temporary under another name; nothing is shared.
        return Note("%d of %d raced creates had no winner (both sides were told the file "
                    "existed)" % (len(neither), RACE_FILES))
    return None


def check_append(a, b):
    # Made first: what is checked is the appends, not two creates of one name.
    a.open("p", "APPEND", True)
    a.close("p")
    b.start("appendmany", "APPEND", "B", APPENDS)
    try:
        a.appendmany("APPEND", "A", APPENDS)
    finally:
        b.result()
    data = a.readfile("APPEND") or ""
    lines = data.split("\n")[:-1]
    whole = [ln for ln in lines if len(ln) == RECORD - 1 and ln[0] in "AB"]
    want = {"%s%06d" % (t, i) for t in "AB" for i in range(APPENDS)}
    got = {ln.rstrip(".") for ln in whole}
    if len(data) != 2 * APPENDS * RECORD or got != want:
        return "of %d records appended from both sides, %d are on file whole (%d bytes, %d expected)" % (
            2 * APPENDS, len(want & got), len(data), 2 * APPENDS * RECORD)
    return None


def _staleness(a, b, name, refresh=False):
    """Runs each kind of change once through `a`, under a lock, and looks through `b` after
    taking the lock (and with `refresh`, after the doors' refresh): what `b` saw stale. `name`
    is a new file, so that both sides start from the same, true, empty state."""
    stale = {}
    b.open("d", name, True)
    a.open("d", name, True)
    try:
        # b has looked before: its caches, if any, hold the old state.
        old = b.size("d")
        b.pread("d", 0, 64)
        a.lockwait("d")
        a.append("d", "x" * 100)
        a.unlock("d")
        b.lockwait("d")
        if refresh:
            b.refresh("d")
        if b.size("d") != old + 100:
            stale["size"] = "the size stayed %d after the other side appended 100 bytes" % old
        if len(b.pread("d", old, 100)) != 100:
            stale["appended"] = "bytes appended by the other side could not be read"
        b.unlock("d")
        before = b.pread("d", 0, 8)
        a.lockwait("d")
        a.write("d", 0, "%08d" % (int(before) + 1 if before.isdigit() else 1))
        a.unlock("d")
        b.lockwait("d")
        if refresh:
            b.refresh("d")
        now = b.pread("d", 0, 8)
        if now == before:
            stale["content"] = "a counter rewritten in place by the other side read as before"
        b.unlock("d")
    finally:
        a.close("d")
        b.close("d")
    return stale


def check_size_after_unlock(a, b, refresh=False):
    for n in range(ROUNDS):
        stale = _staleness(a, b, "%sDATA%d" % ("R" if refresh else "", n), refresh)
        if stale:
            return "; ".join(stale.values())
    return None


def check_names_after_change(a, b):
    for n in range(ROUNDS):
        a.replace("NAMED", "old %d" % n)
        b.readfile("NAMED")  # b has looked up the name and read the file behind it
        a.replace("NAMED", "new %d" % n)
        if b.readfile("NAMED") != "new %d" % n:
            return "a file renamed over another through the other path still read as the old one"
        gone = "GONE%d" % n
        a.replace(gone, "here")
        b.readfile(gone)
        a.remove(gone)
        if b.readfile(gone) is not None:
            return "a file removed through the other path could still be opened here"
        fresh = "FRESH%d" % n
        b.readfile(fresh)  # b has looked the name up and not found it
        a.replace(fresh, "made")
        if b.readfile(fresh) != "made":
            return "a file created through the other path was not found here at once"
    return None


CHECKS = [
    # (what is checked, check, what a board loses when it fails)
    ("lock exclusion and byte ranges", check_lock_exclusion,
     "two nodes change the voting files, the board list or a node record at once: records "
     "overwritten, votes and boards lost"),
    ("a killed process's lock is released", check_lock_on_kill,
     "a node that crashed holding a lock blocks the other machine's nodes until their waits "
     "give up"),
    ("exclusive creates have one winner", check_create_race,
     "two nodes take the same temporary or journal file: a replaced file made of both"),
    ("appends interleave untorn", check_append,
     "log lines and node messages from two machines mixed or lost"),
    ("size and content seen after the other's unlock", check_size_after_unlock,
     "an application stored on one machine overwrites one stored on the other; votes and "
     "decisions made on stale records"),
    ("renames, removals and new files seen at once", check_names_after_change,
     "a node reads a record file or board list another node has replaced: its changes are "
     "written over the new one and lost"),
]

# Whether the doors' own check sees through this client's cache: where it does, a door that
# meets a stale view refuses its change instead of overwriting the other side's.
REFRESH_CHECK = ("the doors' own check sees the other side's change",
                 lambda a, b: check_size_after_unlock(a, b, refresh=True))


def run_checks(a, b, out):
    failed = 0
    for title, check, loss in CHECKS:
        try:
            seen = check(a, b)
        except (OSError, ProbeError) as e:
            seen = "the check could not be made: %s" % e
        if seen is None or isinstance(seen, Note):
            out.write("  ok      %s\n" % title)
            if seen:
                out.write("          note: %s\n" % seen)
        else:
            failed += 1
            out.write("  FAILED  %s\n          seen: %s\n          a board loses: %s\n"
                      % (title, seen, loss))
        out.flush()
    title, check = REFRESH_CHECK
    try:
        seen = check(a, b)
    except (OSError, ProbeError) as e:
        seen = "the check could not be made: %s" % e
    out.write("  %s  %s%s\n" % ("yes   " if seen is None else "no    ", title,
                                "" if seen is None else "\n          seen: " + seen))
    if failed:
        out.write("%d of %d checks FAILED: do not run nodes of one board through these paths.\n"
                  % (failed, len(CHECKS)))
    else:
        out.write("All %d checks held: these paths can carry one board's nodes.\n" % len(CHECKS))
    return 1 if failed else 0


def _workdir(path, name=None, make=True):
    name = name or ".doorprobe-%d-%s" % (os.getpid(), secrets.token_hex(4))
    root = os.path.join(path, name)
    if make:
        os.mkdir(root, 0o770)
    return name, root


def _cleanup(root):
    for name in os.listdir(root):
        os.unlink(os.path.join(root, name))
    os.rmdir(root)


def probe_local(path1, path2, out):
    name, root1 = _workdir(path1)
    root2 = os.path.join(path2, name)
    try:
        if not os.path.isdir(root2):
            out.write("doorhost probe: %s and %s are not the same directory (%s made through the "
                      "first is not in the second)\n" % (path1, path2, name))
            return 2
        tochild_r, tochild_w = os.pipe()
        fromchild_r, fromchild_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(tochild_w)
            os.close(fromchild_r)
            serve(Side(root2), os.fdopen(tochild_r), os.fdopen(fromchild_w, "w"))
            os._exit(0)
        os.close(tochild_r)
        os.close(fromchild_w)
        b = Remote(os.fdopen(fromchild_r), os.fdopen(tochild_w, "w"))
        a = Side(root1)
        out.write("doorhost probe: %s (this side) and %s (the other side)\n" % (path1, path2))
        try:
            return run_checks(a, b, out)
        finally:
            a.end()
            try:
                b.end()
            except ProbeError:
                pass
            os.waitpid(pid, 0)
    finally:
        _cleanup(root1)


def _address(text):
    host, _, port = text.rpartition(":")
    return host or "127.0.0.1", int(port)


def probe_listen(address, path, out):
    """The second machine's side: prints a token, takes one connection that gives it, carries
    out the other run's operations in the directory that run names, and ends."""
    token = secrets.token_hex(8)
    with socket.create_server(_address(address)) as server:
        out.write("doorhost probe: waiting on %s:%d; on the other machine run\n"
                  "  doorhost probe --peer THIS-HOST:%d --token %s PATH\n"
                  % (server.getsockname()[0], server.getsockname()[1],
                     server.getsockname()[1], token))
        out.flush()
        conn, _ = server.accept()
    with conn:
        reader, writer = conn.makefile("r"), conn.makefile("w")
        hello = json.loads(reader.readline() or "{}")
        if not secrets.compare_digest(str(hello.get("token", "")), token):
            out.write("doorhost probe: a connection without the token was refused\n")
            return 2
        name = str(hello.get("dir", ""))
        if not name.startswith(".doorprobe-") or "/" in name:
            return 2
        root = os.path.join(path, name)
        if not os.path.isdir(root):
            writer.write(json.dumps({"error": "%s is not here: not the same directory" % name})
                         + "\n")
            writer.flush()
            return 2
        writer.write(json.dumps({"value": True}) + "\n")
        writer.flush()
        serve(Side(root), reader, writer)
    out.write("doorhost probe: done; the findings are shown on the other machine\n")
    return 0


def probe_peer(address, token, path, out):
    name, root = _workdir(path)
    try:
        with socket.create_connection(_address(address), timeout=30) as conn:
            conn.settimeout(None)
            reader, writer = conn.makefile("r"), conn.makefile("w")
            b = Remote(reader, writer)
            writer.write(json.dumps({"token": token, "dir": name}) + "\n")
            writer.flush()
            try:
                b.result()
            except ProbeError as e:
                out.write("doorhost probe: %s\n" % e)
                return 2
            a = Side(root)
            out.write("doorhost probe: %s (this machine) and the run at %s\n" % (path, address))
            try:
                return run_checks(a, b, out)
            finally:
                a.end()
                b.end()
    finally:
        _cleanup(root)


def probe_command(args):
    out = sys.stdout
    try:
        if args.listen:
            if len(args.paths) != 1:
                raise SystemExit("doorhost probe --listen ADDR:PORT PATH")
            return probe_listen(args.listen, args.paths[0], out)
        if args.peer:
            if len(args.paths) != 1 or not args.token:
                raise SystemExit("doorhost probe --peer ADDR:PORT --token TOKEN PATH")
            return probe_peer(args.peer, args.token, args.paths[0], out)
        if len(args.paths) != 2:
            raise SystemExit("doorhost probe PATH1 PATH2 (or --listen / --peer with one PATH)")
        return probe_local(args.paths[0], args.paths[1], out)
    except OSError as e:
        out.write("doorhost probe: %s\n" % e)
        return 2


def add_command(sub):
    p = sub.add_parser("probe", help="check that two paths to a shared directory can carry "
                                     "one board's nodes",
                       description=__doc__.split("\n\n")[0] + "\n\n" + __doc__.split("\n\n")[2])
    p.add_argument("--listen", metavar="ADDR:PORT", help="the second machine's side")
    p.add_argument("--peer", metavar="ADDR:PORT", help="the listening run on the other machine")
    p.add_argument("--token", help="the token the listening run printed")
    p.add_argument("paths", nargs="+", metavar="PATH")
    p.set_defaults(func=probe_command)
