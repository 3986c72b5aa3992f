"""TALLIX for a caller: start-up, the ballot, votes, decisions and what the files hold after."""

import os
import signal
import struct
import time
import unittest

from harness import CTRL_C, DoorTestCase

ENTER = "\r"

# The voting files as the tests build and read them.
USERVOTE = struct.Struct("<h45s23s4s15s30s30s30s30s32s32s15s15s15s30s30s30s30sh21s21s21s21s20shh")
USER_FIELDS = ("usernum handle city areacode group userref1 userref2 boardref1 boardref2 wherefrom "
               "howoften computer modem harddisk games1 games2 utils1 utils2 issysop bbsname bbsphone "
               "bbsspeed bbsgroup bbsinfo yesvotes novotes").split()
USERVOTE_SIZE, WHOVOTED_SIZE, COMMENTS_SIZE = 548, 1880, 590
assert USERVOTE.size == USERVOTE_SIZE


def _text(value, width):
    data = value.encode("cp437") if isinstance(value, str) else value
    return data[:width - 1].ljust(width, b"\0")


def _untext(data):
    return data.split(b"\0", 1)[0].decode("cp437")


class App:
    """One application: the three records of a slot."""

    def __init__(self, handle, yes=0, no=0, issysop=0, yesvoters=(), novoters=(), comments=(),
                 **fields):
        self.user = {f: "" for f in USER_FIELDS}
        self.user.update(usernum=0, issysop=issysop, yesvotes=yes, novotes=no, handle=handle)
        if not issysop:
            for f in ("bbsname", "bbsphone", "bbsspeed", "bbsgroup", "bbsinfo"):
                self.user[f] = "None"
        self.user.update(fields)
        self.yes = list(yesvoters)        # [(number, name)]
        self.no = list(novoters)
        self.comments = list(comments)    # [(text, author)], oldest first, at most 5

    def uservote(self):
        values = []
        for f, fmt in zip(USER_FIELDS, USERVOTE.format[1:].replace("s", "s ").replace("h", "h ").split()):
            v = self.user[f]
            values.append(_text(v, int(fmt[:-1])) if fmt.endswith("s") else int(v))
        return USERVOTE.pack(*values)

    def whovoted(self):
        out = b""
        for voters in (self.yes, self.no):
            slots = voters + [(0, "No One")] * (20 - len(voters))
            out += struct.pack("<20h", *[n for n, _ in slots])
            out += b"".join(_text(name, 45) for _, name in slots)
        return out

    def commentsrec(self):
        slots = self.comments + [None] * (5 - len(self.comments))
        used = [0 if c is None else 1 for c in slots]
        texts = b"".join(_text("None" if c is None else c[0], 71) for c in slots)
        authors = b"".join(_text("None" if c is None else c[1], 45) for c in slots)
        return struct.pack("<5h", *used) + texts + authors


def read_apps(doordir):
    """The applications on file: dicts with the uservote fields, yes/no voter lists and comments."""
    with open(os.path.join(doordir, "USERVOTE.DAT"), "rb") as f:
        users = f.read()
    with open(os.path.join(doordir, "WHOVOTED.DAT"), "rb") as f:
        whos = f.read()
    with open(os.path.join(doordir, "COMMENTS.DAT"), "rb") as f:
        notes = f.read()
    apps = []
    for i in range(len(users) // USERVOTE_SIZE):
        values = USERVOTE.unpack_from(users, i * USERVOTE_SIZE)
        app = {f: (_untext(v) if isinstance(v, bytes) else v) for f, v in zip(USER_FIELDS, values)}
        who = whos[i * WHOVOTED_SIZE:(i + 1) * WHOVOTED_SIZE]
        for side, base in (("yes", 0), ("no", 940)):
            nums = struct.unpack_from("<20h", who, base)
            names = [_untext(who[base + 40 + k * 45:base + 40 + (k + 1) * 45]) for k in range(20)]
            app[side] = [(n, names[k]) for k, n in enumerate(nums) if n != 0]
        c = notes[i * COMMENTS_SIZE:(i + 1) * COMMENTS_SIZE]
        used = struct.unpack_from("<5h", c, 0)
        app["comments"] = [(_untext(c[10 + k * 71:10 + (k + 1) * 71]),
                            _untext(c[365 + k * 45:365 + (k + 1) * 45])) for k in range(5) if used[k]]
        apps.append(app)
    return apps


def write_config(doordir, pending, yesneeded=3, noneeded=3, minlevel=10):
    with open(os.path.join(doordir, "CONFIG.DAT"), "wb") as f:
        f.write(b"%d\r\n%d\r\n%d\r\n%d\r\n" % (pending, yesneeded, noneeded, minlevel))


def read_config(doordir):
    with open(os.path.join(doordir, "CONFIG.DAT"), "rb") as f:
        return [int(x) for x in f.read().split()]


def write_apps(doordir, apps, pending=None, **thresholds):
    for name, part in (("USERVOTE.DAT", App.uservote), ("WHOVOTED.DAT", App.whovoted),
                       ("COMMENTS.DAT", App.commentsrec)):
        with open(os.path.join(doordir, name), "wb") as f:
            f.write(b"".join(part(a) for a in apps))
    write_config(doordir, len(apps) if pending is None else pending, **thresholds)


def file_sizes(doordir):
    return [os.path.getsize(os.path.join(doordir, n))
            for n in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT")]


def snapshot(doordir):
    """Bytes of every file in the directory, to show that a run changed nothing. The empty lock
    file that the first run creates is no change, nor the sysop's log of the run."""
    out = {}
    for n in sorted(os.listdir(doordir)):
        if n in ("VOTING.LCK", "DOORS.LOG"):
            continue
        with open(os.path.join(doordir, n), "rb") as f:
            out[n] = f.read()
    return out


USERMSG = 0x0008
CLEAR = b"\x1b[2J\x1b[H"


class TallixCase(DoorTestCase):
    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.board = self.make_board(nodes=3, users=("Sysop",))

    def node(self, seclevel=50, callerno=2, callername="Ann", **fields):
        nodedir, _ = self.board.make_node(1, callername=callername, callerno=callerno,
                                          seclevel=seclevel, **fields)
        return nodedir

    def run_tallix(self, seclevel=50, **fields):
        return self.start_door("tallix", self.node(seclevel=seclevel, **fields))

    def through_form(self, s, handle):
        """From the application form of `handle` on to its ballot screen."""
        screen = s.wait_for_text("Examine application")
        self.assertIn("Handle    " + handle, screen.text)
        s.type(" ")
        return s.wait_for_text("Choice :")

    def wait_ballot_gone(self, s):
        s.wait_for(lambda sc: "Choice :" not in sc.text, what="the ballot to go")


class Entry(TallixCase):
    def tallix_alone(self, args=(), env=None):
        return self.start([self.require("tallix")] + list(args), cwd=self.doordir, env=env)

    def test_usage_lines_wait_for_a_raw_key_and_end_with_1(self):
        nodedir = os.path.relpath(self.node(), self.doordir)
        cases = [
            ((), None, "Usage: TALLIX <Node Directory>"),
            ((nodedir, "extra"), {"QTRXNODE": nodedir},
             "Too many parameters. Usage: TALLIX <Node Directory>"),
        ]
        for args, env, text in cases:
            with self.subTest(text=text):
                s = self.tallix_alone(args, env)
                screen = s.wait_for_text("Usage: TALLIX")
                self.assertEqual(screen.lines[0], text)
                time.sleep(0.3)
                self.assertTrue(s.running(), "ended before the key")
                s.type("x")
                self.assertEqual(s.wait_exit(), 1)
                self.assertEqual(s.raw_output(),
                                 text.encode() + b"\r\r\nPress any key to exit.\r\r\n")

    def test_qtrxnode_gives_the_node_directory(self):
        write_config(self.doordir, 0)
        nodedir = os.path.relpath(self.node(seclevel=50), self.doordir)
        s = self.tallix_alone(env={"QTRXNODE": nodedir})
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.raw_output().endswith(CLEAR))

    def test_missing_config_pauses_and_ends_with_1(self):
        # A caller who hangs up at the pause (or a host that ends the door there) still
        # leaves the host the failure, not a normal end.
        for end in ("key", "hangup"):
            with self.subTest(end=end):
                s = self.run_tallix()
                screen = s.wait_for_text("[Hit a key]")
                self.assertIn('Can\'t open "CONFIG.DAT" file!', screen.text)
                self.assertIn("Notify Sysop in feedback of above error.", screen.text)
                self.assertTrue(s.running())
                if end == "key":
                    s.type("x")
                else:
                    s.hangup()
                self.assertEqual(s.wait_exit(), 1)

    def test_a_missing_record_file_is_named_and_the_run_ends_with_2(self):
        write_apps(self.doordir, [App("Zed")])
        os.unlink(os.path.join(self.doordir, "WHOVOTED.DAT"))
        s = self.run_tallix()
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn('Can\'t open "WHOVOTED.DAT" file!', screen.text)
        self.assertIn("Please leave the Sysop a feedback about the above error!", screen.text)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 2)
        self.assertNotIn(b"Ballotine", s.raw_output())

    def test_caller_below_minlevel_is_turned_away_at_once(self):
        write_apps(self.doordir, [App("Zed")], minlevel=60)
        s = self.run_tallix(seclevel=59)
        self.assertEqual(s.wait_exit(timeout=3), 0)
        raw = s.raw_output()
        self.assertNotIn(CLEAR, raw)
        self.assertNotIn(b"Ballotine", raw)

    def test_thresholds_above_twenty_are_lowered(self):
        write_apps(self.doordir, [App("Zed")], yesneeded=25, noneeded=30)
        s = self.run_tallix()
        screen = s.wait_for_text("Examine application")
        self.assertEqual(screen.attr_of("Zed"), 0x0F)
        self.assertEqual(screen.attr_of("Notice"), 0x8C)   # blinking red on the frame's bright
        s.type(" ")
        screen = s.wait_for_text("Choice :")
        self.assertIn("Votes needed : 20        20", screen.text)
        self.assertEqual(screen.attr_of("Votes needed"), 0x0F)
        self.assertEqual(screen.attr_of("Choice :"), 0x0E)
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)


class Form(TallixCase):
    def test_fields_at_their_places_and_the_board_box_only_for_a_sysop(self):
        board = App("Bea", issysop=1, city="Town, St.", areacode="555", utils2="Zip",
                    howoften="Daily", bbsname="Bea's BBS", bbsphone="555-1234",
                    bbsinfo="NUP none")
        write_apps(self.doordir, [board, App("Nob", games1="Tetris")])
        s = self.run_tallix()
        screen = s.wait_for_text("Examine application")
        places = {"Bea": (2, 12), "Town, St.": (3, 12), "555": (4, 21), "Zip": (11, 44),
                  "Daily": (18, 3), "User's BBS": (13, 44), "Bea's BBS": (14, 53),
                  "555-1234": (15, 53), "NUP none": (18, 54)}
        for text, place in places.items():
            self.assertEqual(screen.find(text), place, text)
        self.assertEqual(screen.find("[Hit a key]"), (22, 0))
        s.type(" ")
        s.wait_for_text("Choice :")
        s.type("a")
        screen = s.wait_for_text("Handle    Nob")
        self.assertEqual(screen.find("Tetris"), (7, 44))
        self.assertEqual([r.strip() for r in screen.region(13, 36, 19, 79)], [""] * 7)
        s.type(" ")
        s.wait_for_text("Choice :")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)


class MemberVotes(TallixCase):
    def test_yea_nay_and_abstain(self):
        write_apps(self.doordir, [App("Yan", yes=1), App("Nia"), App("Abe", no=1)],
                   yesneeded=3, noneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Yan")
        s.type("y")
        s.wait_for_text("Do you wish to leave a comment (Y/n)?")
        s.type(ENTER)
        s.wait_for_text("Comment:")
        s.type("seems fine" + ENTER)
        self.through_form(s, "Nia")
        s.type("n")
        s.wait_for_text("Do you wish to leave a comment (Y/n)?")
        s.type("n")
        self.through_form(s, "Abe")
        before_abe = read_apps(self.doordir)[2]
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        self.assertNotIn(b"Updating Records", s.raw_output())

        yan, nia, abe = read_apps(self.doordir)
        self.assertEqual((yan["yesvotes"], yan["novotes"]), (2, 0))
        self.assertEqual(yan["yes"], [(2, "Ann")])
        self.assertEqual(yan["comments"], [("seems fine", "Ann")])
        self.assertEqual((nia["yesvotes"], nia["novotes"]), (0, 1))
        self.assertEqual(nia["no"], [(2, "Ann")])
        self.assertEqual(nia["comments"], [])
        self.assertEqual(abe, before_abe)
        self.assertEqual(read_config(self.doordir)[0], 3)

    def test_ctrl_c_at_the_application_pause_then_a_vote_on_the_ballot_drawn(self):
        write_apps(self.doordir, [App("Nia")], yesneeded=3, noneeded=3)
        before = read_apps(self.doordir)
        s = self.run_tallix()
        s.wait_for_text("[Hit a key]")
        s.type(CTRL_C)
        screen = s.wait_for_text("Choice :")
        self.assertIn("Votes needed", screen.text)
        self.assertEqual(read_apps(self.doordir), before)
        s.type("n")
        s.wait_for_text("Do you wish to leave a comment (Y/n)?")
        s.type("n")
        self.assertEqual(s.wait_exit(), 0)
        (nia,) = read_apps(self.doordir)
        self.assertEqual(nia["no"], [(2, "Ann")])

    def test_sixth_comment_pushes_out_the_oldest(self):
        comments = [("c%d" % i, "U%d" % i) for i in range(1, 6)]
        write_apps(self.doordir, [App("Zed", comments=comments)], yesneeded=5)
        s = self.run_tallix()
        screen = self.through_form(s, "Zed")
        self.assertIn("   c1", screen.text)
        s.type("y" + "y")
        s.wait_for_text("Comment:")
        s.type("c6" + ENTER)
        self.assertEqual(s.wait_exit(), 0)
        (app,) = read_apps(self.doordir)
        self.assertEqual(app["comments"], comments[1:] + [("c6", "Ann")])

    def test_hangup_at_the_comment_or_new_value_leaves_the_files_as_they_were(self):
        write_apps(self.doordir, [App("Zed")])
        before = snapshot(self.doordir)
        for seclevel, keys, prompt in ((50, "yy", "Comment:"), (95, "y", "New Value [1]:")):
            with self.subTest(prompt=prompt):
                s = self.run_tallix(seclevel=seclevel)
                self.through_form(s, "Zed")
                s.type(keys)
                s.wait_for_text(prompt)
                s.hangup()
                self.assertEqual(s.wait_exit(timeout=2), 0)
                self.assertEqual(snapshot(self.doordir), before)

    def test_a_record_file_lost_during_the_run_is_named_before_any_comment_is_typed(self):
        write_apps(self.doordir, [App("Zed")])
        s = self.run_tallix()
        self.through_form(s, "Zed")
        os.rename(os.path.join(self.doordir, "WHOVOTED.DAT"), os.path.join(self.doordir, "W.OLD"))
        before = snapshot(self.doordir)
        s.type("y")
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn('Can\'t open "WHOVOTED.DAT" file!', screen.text)
        self.assertNotIn("leave a comment", screen.text)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 2)
        self.assertEqual(snapshot(self.doordir), before)


class Decisions(TallixCase):
    def test_one_decision_among_five(self):
        apps = [App("A1"), App("A2"), App("Win", yes=2, no=1), App("A4"), App("A5")]
        write_apps(self.doordir, apps, yesneeded=3)
        self.board.door_started(2, callerno=1)   # user 1 is on line at node 2, not at node 3
        s = self.run_tallix()
        for app in apps:
            self.through_form(s, app.user["handle"])
            s.type("y" if app.user["handle"] == "Win" else "a")
            self.wait_ballot_gone(s)
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn(b"\x1b[31mUpdating Records...", s.raw_output())

        self.assertEqual(file_sizes(self.doordir),
                         [4 * USERVOTE_SIZE, 4 * WHOVOTED_SIZE, 4 * COMMENTS_SIZE])
        self.assertEqual(read_config(self.doordir), [4, 3, 3, 10])
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)], ["A1", "A2", "A4", "A5"])
        self.assertEqual(sorted(os.listdir(self.doordir)),
                         [n for n in sorted(os.listdir(self.doordir)) if "TEMP" not in n.upper()])
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertEqual(f.read(), b"\x01h\x01bWin has been voted in!\r\n"
                                       b"\x01h\x01b  Votes : Yes - 3, No - 1\x01n\r\n")
        flags = [n.flags & USERMSG for n in self.board.nodes()]
        self.assertEqual(flags, [0, USERMSG, 0])

    def test_two_decided_in_a_row_and_the_third_still_shown(self):
        write_apps(self.doordir, [App("W1", yes=2), App("W2", yes=2), App("Third")], yesneeded=3)
        s = self.run_tallix()
        for handle in ("W1", "W2"):
            self.through_form(s, handle)
            s.type("y")
            self.wait_ballot_gone(s)
        self.through_form(s, "Third")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)], ["Third"])
        self.assertEqual(read_config(self.doordir)[0], 1)

    def test_the_only_application_voted_out(self):
        write_apps(self.doordir, [App("Lose", no=2)], noneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Lose")
        s.type("n")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(file_sizes(self.doordir), [0, 0, 0])
        self.assertEqual(read_config(self.doordir)[0], 0)
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertEqual(f.read(), b"\x01h\x01bLose has been voted out!\r\n"
                                       b"\x01h\x01b  Votes : Yes - 0, No - 3\x01n\r\n")

    def test_the_deciding_key_is_echoed_before_the_files_are_rewritten(self):
        write_apps(self.doordir, [App("Lose", no=2)], noneeded=3)
        trace = os.path.join(self.tmp, "trace")
        s = self.start(["strace", "-f", "-qq", "-o", trace, "-e", "trace=write,rename,renameat2",
                        "-e", "write=1", self.require("tallix"),
                        os.path.relpath(self.node(), self.doordir) + "/"], cwd=self.doordir,
                       # the leak checker of a sanitizer build cannot run under strace
                       env={"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
        self.through_form(s, "Lose")
        s.type("n")
        self.assertEqual(s.wait_exit(), 0)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if " write(1, " in line or "rename" in line]
        echo = next(i for i, c in enumerate(calls) if c.startswith('write(1, "N'))
        first_rename = next(i for i, c in enumerate(calls) if "rename" in c)
        self.assertLess(echo, first_rename, "\n".join(calls[-8:]))

    def test_thresholds_that_differ(self):
        # Three yeas to be voted in, one nay to be voted out: each side counts against its own.
        for side, decided in (("n", True), ("y", False)):
            with self.subTest(side=side):
                write_apps(self.doordir, [App("Ned")], yesneeded=3, noneeded=1)
                if os.path.exists(self.board.user_msg_path(1)):
                    os.remove(self.board.user_msg_path(1))
                s = self.run_tallix()
                screen = self.through_form(s, "Ned")
                self.assertIn("Votes needed :  3         1", screen.text)
                s.type(side)
                if not decided:
                    s.wait_for_text("Do you wish to leave a comment (Y/n)?")
                    s.type("n")
                self.assertEqual(s.wait_exit(), 0)
                s.close()
                apps = read_apps(self.doordir)
                self.assertEqual(read_config(self.doordir), [0 if decided else 1, 3, 1, 10])
                if decided:
                    self.assertEqual(apps, [])
                    with open(self.board.user_msg_path(1), "rb") as f:
                        self.assertEqual(f.read(), b"\x01h\x01bNed has been voted out!\r\n"
                                                   b"\x01h\x01b  Votes : Yes - 0, No - 1\x01n\r\n")
                else:
                    self.assertEqual([(a["yesvotes"], a["novotes"]) for a in apps], [(1, 0)])
                    self.assertFalse(os.path.exists(self.board.user_msg_path(1)))

    def test_host_ending_the_door_after_a_decision_leaves_the_files_complete(self):
        write_apps(self.doordir, [App("Win", yes=2), App("Next")], yesneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Win")
        s.type("y")
        s.wait_for_text("Handle    Next")
        os.kill(s.door_pid, signal.SIGTERM)
        self.assertEqual(s.wait_exit(timeout=2), 0)
        self.assertEqual(file_sizes(self.doordir), [USERVOTE_SIZE, WHOVOTED_SIZE, COMMENTS_SIZE])
        self.assertEqual(read_config(self.doordir)[0], 1)
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)], ["Next"])

    def test_vote_on_an_application_decided_on_another_node(self):
        write_apps(self.doordir, [App("Gone", yes=2), App("Stay")], yesneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Gone")
        write_apps(self.doordir, [App("Stay")], yesneeded=3)   # another node decided it
        after_other = snapshot(self.doordir)
        s.type("y")
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn("This application was decided on another node; your vote was not counted.",
                      screen.text)
        s.type(" ")
        self.through_form(s, "Stay")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.doordir), after_other)
        self.assertFalse(os.path.exists(self.board.user_msg_path(1)))


class Sysop(TallixCase):
    def sysop(self):
        return self.run_tallix(seclevel=95, callerno=5, callername="Sue")

    def new_value(self, s, handle, side, typed):
        self.through_form(s, handle)
        s.type(side)
        s.wait_for_text("New Value [")
        s.type(typed + ENTER)

    def test_new_value_empty_too_large_negative_and_at_most_three_characters(self):
        write_apps(self.doordir, [App("Ed", yes=1), App("Big", yes=2), App("Neg", yes=4),
                                  App("Long", no=1)], yesneeded=5, noneeded=5)
        s = self.sysop()
        self.new_value(s, "Ed", "y", "")
        s.wait_for_text("Do you wish to leave a comment")
        s.type("n")
        self.new_value(s, "Big", "y", "99")
        self.new_value(s, "Neg", "y", "-3")
        s.wait_for_text("Do you wish to leave a comment")
        s.type("n")
        self.through_form(s, "Long")
        s.type("n")
        s.wait_for_text("New Value [2]:")
        s.type("2345")
        screen = s.wait_for_text("New Value [2]: 234")
        self.assertNotIn("2345", screen.text)
        s.type(ENTER)
        self.assertEqual(s.wait_exit(), 0)

        # Big (99 lowered to 5) and Long (234 lowered to 5) were decided.
        ed, neg = read_apps(self.doordir)
        self.assertEqual((ed["handle"], ed["yesvotes"], ed["yes"]), ("Ed", 2, [(5, "Sue")]))
        self.assertEqual((neg["handle"], neg["yesvotes"], neg["yes"]), ("Neg", 0, [(5, "Sue")]))
        self.assertEqual(read_config(self.doordir)[0], 2)
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertEqual(f.read().count(b"has been voted"), 2)

    def test_stats_then_the_ballot_again_and_quit_changes_nothing(self):
        write_apps(self.doordir, [App("Zed", yes=2, no=1, yesvoters=[(7, "Ann"), (8, "Bob")],
                                      novoters=[(9, "Cy")])])
        before = snapshot(self.doordir)
        s = self.sysop()
        self.through_form(s, "Zed")
        s.type("s")
        screen = s.wait_for_text("Stats on Zed :")
        self.assertEqual(screen.lines[3].split(), ["Ann", "Cy"])
        self.assertEqual(screen.lines[4].split(), ["Bob"])
        s.type(" ")
        screen = s.wait_for_text("Show Stats, or Quit")
        self.assertIn("Votes - Yes :  2   No :  1", screen.text)
        s.type("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.doordir), before)
        self.assertEqual(s.raw_output().count(b"Examine application"), 1)

    def test_errors_with_a_lowered_threshold(self):
        write_apps(self.doordir, [App("Over", yes=4), App("Under", no=3)], yesneeded=2, noneeded=2)
        before = snapshot(self.doordir)
        member = self.run_tallix()
        self.through_form(member, "Over")
        member.type("y")
        screen = member.wait_for_text("[Hit a key]")
        self.assertIn("ERROR #2!  Please leave the Sysop a feedback with theerror #.", screen.text)
        member.type(" ")
        self.through_form(member, "Under")
        member.type("a")
        self.assertEqual(member.wait_exit(), 0)

        s = self.sysop()
        self.through_form(s, "Over")
        s.type("q")
        self.new_value(s, "Under", "n", "")
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn("ERROR #3!  Please leave the Sysop a feedback with theerror #.", screen.text)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.doordir), before)


class NothingToShow(TallixCase):
    def test_member_who_voted_on_everything_sees_nothing(self):
        write_apps(self.doordir, [App("Y", yes=1, yesvoters=[(2, "Ann")]),
                                  App("N", no=1, novoters=[(2, "Ann")])])
        s = self.run_tallix()
        self.assertEqual(s.wait_exit(), 0)
        raw = s.raw_output()
        self.assertNotIn(b"Ballotine", raw)
        self.assertNotIn(b"No applications", raw)
        self.assertTrue(raw.endswith(CLEAR))

    def test_sysop_with_nothing_pending(self):
        write_apps(self.doordir, [])
        s = self.run_tallix(seclevel=90)
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn("No applications at this time.", screen.text)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)

    def test_pending_larger_and_smaller_than_the_records(self):
        for pending, shown in ((5, ["One", "Two"]), (1, ["One"])):
            with self.subTest(pending=pending):
                write_apps(self.doordir, [App("One"), App("Two")], pending=pending)
                s = self.run_tallix(seclevel=95)
                for handle in shown:
                    self.through_form(s, handle)
                    s.type("q")
                    self.wait_ballot_gone(s)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.raw_output().count(b"Examine application"), len(shown))


if __name__ == "__main__":
    unittest.main()
