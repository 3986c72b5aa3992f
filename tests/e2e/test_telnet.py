"""The doors on a socket, as a host's socket mode (or socat) runs them: a real telnet client in
character mode and left in line mode, the telnet commands a client may send, Enter however it
comes, and a caller whose terminal speaks UTF-8."""

import os
import select
import shutil
import socket
import subprocess
import threading
import time
import unittest

from dialdexlistfiles import BUILTIN, MENU, DialdexListCase, board, file_bytes, read, read_boards
from harness import PtyProcess, patience
import test_formix as formix
import test_tallix as tallix

IAC, DONT, DO, WONT, WILL, SB, GA, AYT, BRK, NOP, SE = 255, 254, 253, 252, 251, 250, 249, 246, 243, 241, 240
ECHO, SGA = 1, 3


def telnet_client(test):
    """The Debian telnet client: the tests need it, so its absence fails them."""
    path = shutil.which("telnet")
    if path is None:
        test.fail("the telnet client is not installed (apt-get install telnet)")
    return path


class SocketDoor:
    """A door started on the accepted end of a loopback TCP connection, its standard input and
    output the socket, as a host's socket door mode gives it."""

    def __init__(self, argv, cwd, env=None):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.proc = None
        self.started = threading.Event()
        environ = dict(os.environ)
        environ.update(env or {})
        thread = threading.Thread(target=self._serve, args=(argv, cwd, environ), daemon=True)
        thread.start()

    def _serve(self, argv, cwd, env):
        self.listener.settimeout(20)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        finally:
            self.listener.close()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=conn, stdout=conn)
        conn.close()
        self.started.set()

    def wait(self, timeout=20):
        if not self.started.wait(timeout):
            raise AssertionError("nobody connected to the door")
        return self.proc.wait(timeout)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.listener.close()


class TelnetCase(DialdexListCase):
    """A caller on the telnet client in tmux, connected to a door on a socket."""

    def connect(self, argv, cwd, first, linemode, env=None):
        """Connects and waits for the door's first text; then, for a line-mode caller, puts
        the client in line mode: it echoes, edits and sends at Enter from then on."""
        door = SocketDoor(argv, cwd, env)
        self.addCleanup(door.close)
        s = self.start([telnet_client(self), "127.0.0.1", str(door.port)], cwd=self.tmp)
        s.wait_for_text(first)
        if linemode:
            s.type("\x1d")
            s.wait_for_text("telnet>")
            s.type("mode line\r")
            s.wait_for(lambda sc: "telnet> mode line" in sc.text and sc.cursor[0] == 0,
                       what="the client back in the session")
        return s, door

    def answer(self, s, linemode, *steps):
        """Answers a run of prompts: a one-character step answers a single-key prompt (which a
        line-mode client sends only at Enter), a longer one is a line typed with Enter. In
        character mode the keys are typed ahead; a line-mode caller types each line once the
        door has answered the one before, as a caller who reads the prompt does, since the
        client shows what is typed where the cursor is at the time."""
        for step in steps:
            keys = step + "\r" if len(step) > 1 or linemode else step
            s.type(keys.encode("latin-1"))
            if linemode:
                self.settle(s)

    def settle(self, s, quiet=0.3, timeout=10):
        """Waits until the client has written nothing for `quiet` seconds."""
        end = time.monotonic() + timeout
        seen, since = len(s.raw_output()), time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.05)
            now = len(s.raw_output())
            if now != seen:
                seen, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return


class TelnetClient(TelnetCase):
    def test_formix_application_is_stored(self):
        for linemode in (False, True):
            with self.subTest(linemode=linemode):
                doordir = os.path.join(self.tmp, "F%d" % linemode)
                os.makedirs(doordir)
                formix.write_apps(doordir, [])
                with open(os.path.join(doordir, "WELCOME.TXT"), "wb") as f:
                    f.write(b"Welcome!\x01p")
                with open(os.path.join(doordir, "FINISH.TXT"), "wb") as f:
                    f.write(b"All done.\r\n")
                nodedir, _ = self.make_board(nodes=1).make_node(
                    1, callername="Ann Applicant", callerno=7, seclevel=10)
                s, door = self.connect([self.require("formix"), nodedir + "/"], doordir,
                                       formix.HIT, linemode)
                answers = dict((f, v) for f, v, _, _ in formix.ANSWERS)
                answers["city"] = "Caf\xff Town"   # FFh typed by the caller
                self.answer(s, linemode, " ")
                s.wait_for_text("Ballotine Info-Form")
                self.answer(s, linemode, *[answers[f] for f, _, _, _ in formix.ANSWERS])
                s.wait_for_text("Are you a Sysop?")
                self.answer(s, linemode, "n")
                screen = s.wait_for_text(formix.HIT)
                # The answer lands after its prompt, also where the client's own echo of the
                # line moved the cursor to the next row.
                row, col = screen.find("Are you a Sysop?")
                self.assertEqual(screen.line(row)[col:].rstrip(), "Are you a Sysop? No")
                self.assertIn("\u2502 Where did you get this number?", screen.text)
                # No key doubled on screen: each answer shows once.
                for field in ("group", "modem", "games1"):
                    self.assertEqual(screen.text.count(answers[field]), 1, (field, screen.text))
                self.answer(s, linemode, " ")
                s.wait_for_text("All done.")
                self.assertEqual(door.wait(), 0)
                (app,) = formix.read_apps(doordir)
                for field, _, _, _ in formix.ANSWERS:
                    if field != "city":
                        self.assertEqual(app[field], answers[field], field)
                self.assertEqual(app["raw"][47:57], b"Caf\xff Town\0")
                self.assertEqual(app["issysop"], 0)

    def test_tallix_vote_with_a_comment_is_recorded(self):
        for linemode in (False, True):
            with self.subTest(linemode=linemode):
                doordir = os.path.join(self.tmp, "T%d" % linemode)
                os.makedirs(doordir)
                tallix.write_apps(doordir, [tallix.App("Yan"), tallix.App("Nia")],
                                  yesneeded=3, noneeded=3)
                nodedir, _ = self.make_board(nodes=1).make_node(
                    1, callername="Ann", callerno=2, seclevel=50)
                s, door = self.connect([self.require("tallix"), nodedir + "/"], doordir,
                                       "Examine application", linemode)
                self.answer(s, linemode, " ")
                s.wait_for_text("Choice :")
                self.answer(s, linemode, "y")
                s.wait_for_text("Do you wish to leave a comment (Y/n)?")
                self.answer(s, linemode, "y")
                s.wait_for_text("Comment:")
                self.answer(s, linemode, "seems fine")
                s.wait_for_text("Handle    Nia")
                self.answer(s, linemode, " ")
                s.wait_for_text("Choice :")
                self.answer(s, linemode, "n", "n")
                self.assertEqual(door.wait(), 0)
                yan, nia = tallix.read_apps(doordir)
                self.assertEqual(yan["yes"], [(2, "Ann")])
                self.assertEqual(yan["comments"], [("seems fine", "Ann")])
                self.assertEqual(nia["no"], [(2, "Ann")])
                self.assertEqual(nia["comments"], [])

    def test_dialdex_board_is_added_and_saved(self):
        for linemode in (False, True):
            with self.subTest(linemode=linemode):
                nodedir = self.node()
                s, door = self.connect([self.require("dialdex")], nodedir, MENU, linemode)
                self.answer(s, linemode, "a", "y", "5551234567", "New BBS", "9600", "v32bis", "n")
                s.wait_for_text("Are you sure you want to add this board to the list?")
                self.answer(s, linemode, "y")
                s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
                screen = s.screen()
                self.assertEqual(screen.text.count("New BBS"), 1, "\n" + screen.text)
                self.answer(s, linemode, "q", "y")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")),
                                 BUILTIN[:-3] + b"T\r\n5551234567\r\nNew BBS\r\n9600\r\nv32bis\r\n"
                                 b"Test Caller\r\nF\r\nF\r\n")


# Keys as xterm sends them, typed into a field through the telnet client in character mode:
# "ab", Home "X" (over the a), End "c", four keys the editor has no use for, Home, Delete,
# End, Left, DEL (Backspace on this terminal), "d", Home, Insert "Z", Insert.
FIELD_KEYS = (b"ab\x1b[1~X\x1b[4~c" b"\x1b[5~\x1b[15~\x1bOA\x1bOP"
              b"\x1b[H\x1b[3~\x1b[F\x1b[D\x7fd\x1b[1~\x1b[2~Z\x1b[2~")
# What the line editor stores: 7Fh as Backspace erases the b before the cursor; as Delete
# (--key-7f=delete) it takes the c under the cursor.
EDITED = {"backspace": "Zd", "delete": "Zbd"}
# Dialdex's fields have no cursor: every named key does nothing, 7Fh as Backspace erases the c
# before it, as Delete it is ignored.
DIALDEX_EDITED = {"backspace": "abXdZ", "delete": "abXcdZ"}


class TerminalKeys(TelnetCase):
    """The keys of a Linux terminal, through the Debian telnet client (which names its terminal
    type, tmux's, and sends 7Fh for Backspace): each gives its edit, none stores a stray byte."""

    def env(self, key7f):
        return {"DOOR_KEY_7F": key7f} if key7f == "delete" else {}

    def test_formix_field(self):
        for key7f in ("backspace", "delete"):
            with self.subTest(key7f=key7f):
                doordir = os.path.join(self.tmp, "F" + key7f)
                os.makedirs(doordir)
                formix.write_apps(doordir, [])
                with open(os.path.join(doordir, "WELCOME.TXT"), "wb") as f:
                    f.write(b"Welcome!\x01p")
                nodedir, _ = self.make_board(nodes=1).make_node(1, callername="Ann", callerno=7)
                s, door = self.connect([self.require("formix"), nodedir + "/"], doordir,
                                       formix.HIT, False, env=self.env(key7f))
                s.type(b" ")
                s.wait_for_text("Ballotine Info-Form")
                s.type(FIELD_KEYS + b"\r")
                self.answer(s, False, *[v for f, v, _, _ in formix.ANSWERS if f != "city"])
                s.wait_for_text("Are you a Sysop?")
                s.type(b"n")
                s.wait_for_text(formix.HIT)
                s.type(b" ")
                self.assertEqual(door.wait(), 0)
                (app,) = formix.read_apps(doordir)
                self.assertEqual(app["city"], EDITED[key7f])

    def test_tallix_comment(self):
        for key7f in ("backspace", "delete"):
            with self.subTest(key7f=key7f):
                doordir = os.path.join(self.tmp, "T" + key7f)
                os.makedirs(doordir)
                tallix.write_apps(doordir, [tallix.App("Yan")], yesneeded=3, noneeded=3)
                nodedir, _ = self.make_board(nodes=1).make_node(1, callername="Ann", callerno=2,
                                                                 seclevel=50)
                s, door = self.connect([self.require("tallix"), nodedir + "/"], doordir,
                                       "Examine application", False, env=self.env(key7f))
                s.type(b" ")
                s.wait_for_text("Choice :")
                s.type(b"yy")
                s.wait_for_text("Comment:")
                s.type(FIELD_KEYS + b"\r")
                self.assertEqual(door.wait(), 0)
                (yan,) = tallix.read_apps(doordir)
                self.assertEqual(yan["comments"], [(EDITED[key7f], "Ann")])

    def test_dialdex_field(self):
        for key7f in ("backspace", "delete"):
            with self.subTest(key7f=key7f):
                nodedir = self.node()
                s, door = self.connect([self.require("dialdex")], nodedir, MENU, False,
                                       env=self.env(key7f))
                s.type(b"ay5551234567\r")
                s.wait_for_text("Enter BBS name and comments")
                s.type(FIELD_KEYS + b"\r9600\rv32bis\rn")
                s.wait_for_text("Are you sure you want to add this board to the list?")
                s.type(b"yqy")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(read_boards(read(os.path.join(nodedir, "DIALDEX.DAT")))[-1]["name"],
                                 DIALDEX_EDITED[key7f])


def read_until(sock, needle, timeout=10):
    got = b""
    end = time.monotonic() + timeout
    while needle not in got and time.monotonic() < end:
        r, _, _ = select.select([sock], [], [], 0.2)
        if r:
            data = sock.recv(65536)
            if not data:
                break
            got += data
    return got


class SocketPair(DialdexListCase):
    """Dialdex with a socket pair for its line, the test speaking for the client."""

    def door_on(self, nodedir, *args):
        ours, theirs = socket.socketpair()
        proc = self.spawn([self.require("dialdex")] + list(args), cwd=nodedir,
                          stdin=theirs, stdout=theirs)
        theirs.close()
        self.addCleanup(ours.close)
        return ours, proc

    def test_7f_goes_by_the_terminal_type_the_client_names(self):
        # Dialdex's name field: "abc", 7Fh, "d". A Backspace erases the c; a BBS terminal's
        # Delete is no key there. A client that never answers the request is a Linux one, and
        # the door does not wait on it for more than a moment.
        cases = [("XTERM", b"abd"), ("linux", b"abd"), ("VT100", b"abd"), ("SCREEN", b"abd"),
                 ("tmux-256color", b"abd"), ("ANSI-BBS", b"abcd"), ("syncterm", b"abcd"),
                 ("ANSI", b"abcd"), (None, b"abd")]
        for name, stored in cases:
            with self.subTest(terminal=name):
                nodedir = self.node()
                sock, proc = self.door_on(nodedir)
                opening = read_until(sock, bytes([IAC, DO, 24]))
                self.assertIn(bytes([IAC, DO, 24]), opening)
                if name is not None:
                    sock.sendall(bytes([IAC, WILL, 24]))
                    read_until(sock, bytes([IAC, SB, 24, 1, IAC, SE]))
                    sock.sendall(bytes([IAC, SB, 24, 0]) + name.encode() + bytes([IAC, SE]))
                sock.sendall(b"ay5551234567\r")
                read_until(sock, b"50 characters")
                began = time.monotonic()
                sock.sendall(b"abc\x7fd")
                echo = b"abc\x08 \x08d" if stored == b"abd" else b"abcd"
                self.assertIn(echo, read_until(sock, echo))
                self.assertLess(time.monotonic() - began, patience(1.5))
                sock.sendall(b"\r9600\rv32bis\rnyqy")
                self.assertEqual(proc.wait(10), 0)
                self.assertEqual(read_boards(read(os.path.join(nodedir, "DIALDEX.DAT")))[-1]["name"],
                                 stored.decode())

    def test_a_client_that_floods_and_never_reads_is_ended_at_the_idle_limit(self):
        # The door's answers to the flood fill the line: its writes wait, and that waiting is
        # idle time. At the limit it ends as at a hangup, the board the caller added kept.
        nodedir = self.node()
        ours, theirs = socket.socketpair()
        proc = self.spawn([self.require("dialdex")], cwd=nodedir, stdin=theirs, stdout=theirs,
                          env=dict(os.environ, DOORS_IDLELIMIT="4"))
        theirs.close()
        self.addCleanup(ours.close)
        read_until(ours, MENU.encode("cp437"))
        ours.sendall(b"ay5551234567\rFlooded BBS\r9600\rv32\rny")
        read_until(ours, MENU.encode("cp437"))
        began = time.monotonic()
        ours.settimeout(0.2)
        flood = bytes([IAC, DO, 5]) * 1000
        while proc.poll() is None and time.monotonic() - began < 30:
            try:
                ours.send(flood)
            except socket.timeout:
                pass
            except OSError:
                break
        self.assertEqual(proc.wait(10), 0)
        self.assertLess(time.monotonic() - began, 4 + patience(4))
        self.assertEqual(read_boards(read(os.path.join(nodedir, "DIALDEX.DAT")))[-1]["name"],
                         "Flooded BBS")

    def test_commands_and_subnegotiations_are_never_keys(self):
        nodedir = self.node(boards=[board("5550000001", "Some BBS", filedby="Test Caller")])
        sock, proc = self.door_on(nodedir)
        opening = read_until(sock, MENU.encode("cp437"))
        self.assertTrue(opening.startswith(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA])),
                        opening[:12])
        # A client's opening, with every kind of command, each split over several sends: the
        # delete command and its answers arrive between them, and nothing else may count.
        pieces = [
            bytes([IAC, DO, ECHO, IAC, DO]), bytes([SGA, IAC, WILL, SGA, IAC]),
            bytes([WILL, 24, IAC, SB, 24, 0]), b"xterm", bytes([IAC, SE, IAC, WILL, 31]),
            b"d", bytes([IAC, SB, 31, 0, 80, 0]), bytes([24, IAC, SE]), bytes([IAC, 0x90]),
            b"y", bytes([IAC, NOP, IAC, AYT, IAC, GA, IAC, BRK]), bytes([IAC, DO, 200]),
            b"55500", bytes([IAC]), bytes([WONT, 77]), b"00001\r", bytes([0, IAC, SB, 200, 1, 2]),
            bytes([3, IAC, IAC, IAC]), bytes([SE]), b"y",
        ]
        for piece in pieces:
            sock.sendall(piece)
            time.sleep(0.02)
        got = read_until(sock, b"Deleted")
        self.assertIn(b"Deleted", got)
        self.assertNotIn(b"Color Code Error", got)
        # Every request answered: refusals for what the door does not do, nothing for answers;
        # the client's offer of its terminal type is taken up.
        for refusal in ([IAC, DONT, 31], [IAC, WONT, 200]):
            self.assertIn(bytes(refusal), got)
        self.assertIn(bytes([IAC, SB, 24, 1, IAC, SE]), got)
        self.assertNotIn(bytes([IAC, DONT, 24]), got)
        self.assertNotIn(bytes([IAC, WILL, ECHO]), got)   # DO ECHO was an answer: no reply
        # Ctrl-C typed by the caller still ends the door at once, the confirmed delete saved.
        sock.sendall(b"\x03")
        self.assertEqual(proc.wait(10), 255)
        phones = [b["phone"] for b in read_boards(read(os.path.join(nodedir, "DIALDEX.DAT")))]
        self.assertNotIn("5550000001", phones)


class TelnetThroughATerminal(DialdexListCase):
    def test_a_relayed_connection_with_io_telnet(self):
        # socat TCP-LISTEN:... EXEC:'dialdex --io=telnet',pty: the connection reaches the door
        # through a pseudo-terminal, untouched. The 03h of DO SUPPRESS-GO-AHEAD is no Ctrl-C.
        nodedir = self.node()
        with PtyProcess([self.require("dialdex"), "--io=telnet"], cwd=nodedir) as p:
            opening = p.read_until(MENU.encode("cp437"))
            self.assertIn(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA]), p.output[:opening])
            p.write(bytes([IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, ECHO]))
            time.sleep(0.2)
            p.write(b"q")
            p.read_until(b"Are you sure you wish to exit?")
            p.write(b"y")
            self.assertEqual(p.wait(10), 0)


ENTERS = {"CR": b"\r", "CR LF": b"\r\n", "CR NUL": b"\r\0", "LF": b"\n"}


class EnterEverywhere(DialdexListCase):
    """Dialdex takes any byte as a key, so an Enter's second byte would answer the question
    after it. The phone number ends with Enter, and the question after it must get the y."""

    def run_in(self, mode, nodedir, keys):
        door = [self.require("dialdex")]
        if mode == "pty":
            with PtyProcess(door, cwd=nodedir) as p:
                p.read_until(MENU.encode("cp437"))
                for piece in keys:
                    p.write(piece)
                    time.sleep(0.05)
                return p.wait(20)
        if mode == "pipe":
            proc = self.spawn(door, cwd=nodedir, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL)
            proc.stdin.write(b"".join(keys))
            proc.stdin.close()
            return proc.wait(20)
        ours, theirs = socket.socketpair()
        args = ["--io=raw"] if mode == "raw" else []
        proc = self.spawn(door + args, cwd=nodedir, stdin=theirs, stdout=theirs)
        theirs.close()
        with ours:
            read_until(ours, MENU.encode("cp437"))
            for piece in keys:
                ours.sendall(piece)
                time.sleep(0.05)
            return proc.wait(20)

    def test_each_enter_is_one_answer_in_every_mode(self):
        for mode in ("pty", "pipe", "telnet", "raw"):
            for name, enter in ENTERS.items():
                with self.subTest(mode=mode, enter=name):
                    nodedir = self.node(boards=[board("5550000001", filedby="Test Caller")])
                    # The Enter's second byte, when it comes, comes on its own, later.
                    keys = [b"dy5550000001" + enter[:1], enter[1:], b"y", b"q", b"y"]
                    self.assertEqual(self.run_in(mode, nodedir, keys), 0)
                    phones = [b["phone"] for b in read_boards(read(os.path.join(nodedir, "DIALDEX.DAT")))]
                    self.assertEqual(phones, ["3025550198"])


class Utf8Caller(TelnetCase):
    def test_formix_form_in_utf8_and_a_typed_e_acute(self):
        doordir = os.path.join(self.tmp, "U")
        os.makedirs(doordir)
        formix.write_apps(doordir, [])
        nodedir, _ = self.make_board(nodes=1).make_node(1, callername="Ann", callerno=7,
                                                         seclevel=10)
        with PtyProcess([self.require("formix"), "--charset=utf-8", nodedir + "/"],
                        cwd=doordir) as p:
            p.read_until("Ballotine".encode())
            start = p.read_until("\u2500".encode())   # the frame's line, as UTF-8
            self.assertNotIn(b"\xc4", bytes(p.output))  # never the code page 437 byte
            p.write("Caf\u00e9\r".encode())
            for field, value, _, _ in formix.ANSWERS[1:]:
                p.write(value.encode() + b"\r")
            p.read_until(b"Are you a Sysop?", start=start)
            p.write(b"n")
            p.read_until(b"[Hit a key]", start=start)
            p.write(b" ")
            self.assertEqual(p.wait(20), 0)
        (app,) = formix.read_apps(doordir)
        self.assertEqual(app["raw"][47:52], b"Caf\x82\0")


if __name__ == "__main__":
    unittest.main()
