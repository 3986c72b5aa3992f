"""FORMIX for a caller: usage, the welcome text, the form field by field, the sysop's board,
the append to the voting files, the closing text, and the ways a run goes wrong."""

import os
import re
import shutil
import signal
import struct
import subprocess
import time
import unittest

from harness import DoorTestCase
from votingcheck import invariant_faults

USERVOTE = struct.Struct("<h45s23s4s15s30s30s30s30s32s32s15s15s15s30s30s30s30sh21s21s21s21s20shh")
USER_FIELDS = ("usernum handle city areacode group userref1 userref2 boardref1 boardref2 wherefrom "
               "howoften computer modem harddisk games1 games2 utils1 utils2 issysop bbsname bbsphone "
               "bbsspeed bbsgroup bbsinfo yesvotes novotes").split()
USERVOTE_SIZE, WHOVOTED_SIZE, COMMENTS_SIZE = 548, 1880, 590
RECORD_FILES = ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT")


def _untext(data):
    return data.split(b"\0", 1)[0].decode("cp437")


def earlier_application(handle):
    """The three records of an application already on file (a non-sysop's, no votes yet)."""
    values = []
    for field, width in zip(USER_FIELDS, re.findall(r"(\d*)([hs])", USERVOTE.format[1:])):
        if width[1] == "h":
            values.append(0)
        else:
            text = {"handle": handle}.get(field, "None" if field.startswith("bbs") else "Town")
            values.append(text.encode("cp437").ljust(int(width[0]), b"\0"))
    voters = struct.pack("<20h", *[0] * 20) + b"No One".ljust(45, b"\0") * 20
    notes = struct.pack("<5h", *[0] * 5) + b"None".ljust(71, b"\0") * 5 + b"None".ljust(45, b"\0") * 5
    return USERVOTE.pack(*values), voters * 2, notes


def write_config(doordir, pending, yesneeded=3, noneeded=3, minlevel=10):
    with open(os.path.join(doordir, "CONFIG.DAT"), "wb") as f:
        f.write(b"%d\r\n%d\r\n%d\r\n%d\r\n" % (pending, yesneeded, noneeded, minlevel))


def write_apps(doordir, handles, **config):
    records = [earlier_application(h) for h in handles]
    for k, name in enumerate(RECORD_FILES):
        with open(os.path.join(doordir, name), "wb") as f:
            f.write(b"".join(r[k] for r in records))
    write_config(doordir, len(handles), **config)


def read_config(doordir):
    with open(os.path.join(doordir, "CONFIG.DAT"), "rb") as f:
        return [int(x) for x in f.read().split()]


def file_sizes(doordir):
    return [os.path.getsize(os.path.join(doordir, n)) for n in RECORD_FILES]


def read_apps(doordir):
    """The applications on file: the uservote fields, plus the raw whovoted and comments records."""
    data = []
    for name in RECORD_FILES:
        with open(os.path.join(doordir, name), "rb") as f:
            data.append(f.read())
    users, whos, notes = data
    apps = []
    for i in range(len(users) // USERVOTE_SIZE):
        values = USERVOTE.unpack_from(users, i * USERVOTE_SIZE)
        app = {f: (_untext(v) if isinstance(v, bytes) else v) for f, v in zip(USER_FIELDS, values)}
        app["raw"] = users[i * USERVOTE_SIZE:(i + 1) * USERVOTE_SIZE]
        app["who"] = whos[i * WHOVOTED_SIZE:(i + 1) * WHOVOTED_SIZE]
        app["notes"] = notes[i * COMMENTS_SIZE:(i + 1) * COMMENTS_SIZE]
        apps.append(app)
    return apps

BOX = set("─│┌┐└┘├┤")


def settled(s, cursor, what):
    """The screen once the door waits for a key with the cursor there. The text is taken again
    after the cursor got there, so it holds everything written before the wait."""
    s.wait_for(lambda sc: sc.cursor == cursor, what=what)
    return s.screen()
HIT = "[Hit a key]"
ENTER = "\r"


def files_of(doordir):
    """Bytes of every plain file in the directory but the voting lock and the sysop's log, to
    show that a run changed nothing."""
    out = {}
    for n in sorted(os.listdir(doordir)):
        path = os.path.join(doordir, n)
        if os.path.isfile(path) and n not in ("VOTING.LCK", "DOORS.LOG"):
            with open(path, "rb") as f:
                out[n] = f.read()
    return out

# The sixteen form answers in the order they are taken, with the screen place (0-based row,
# column) where each shows, and the record field.
ANSWERS = [
    ("city", "Springfield, IL", 3, 12),
    ("areacode", "217", 4, 21),
    ("group", "The Guild", 5, 20),
    ("userref1", "Bob Ref", 8, 5),
    ("userref2", "Carol Ref", 9, 5),
    ("boardref1", "The Pit 217-555-0101", 11, 5),
    ("boardref2", "Dungeon 217-555-0102", 12, 5),
    ("wherefrom", "A friend at school", 16, 3),
    ("howoften", "Every night", 18, 3),
    ("computer", "386/33", 2, 59),
    ("modem", "USR 14.4", 3, 59),
    ("harddisk", "120 megs", 4, 59),
    ("games1", "Wing Commander", 7, 44),
    ("games2", "Ultima VI", 8, 44),
    ("utils1", "PKZIP 1.10", 10, 44),
    ("utils2", "QEMM 6", 11, 44),
]
MAXIMUMS = {"city": 22, "areacode": 3, "group": 14, "userref1": 29, "userref2": 29,
            "boardref1": 29, "boardref2": 29, "wherefrom": 31, "howoften": 31, "computer": 14,
            "modem": 14, "harddisk": 14, "games1": 29, "games2": 29, "utils1": 29, "utils2": 29}
BOARD = [("bbsname", 14, 53), ("bbsphone", 15, 53), ("bbsspeed", 16, 53), ("bbsgroup", 17, 53),
         ("bbsinfo", 18, 54)]


class FormixCase(DoorTestCase):
    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.board = self.make_board(nodes=2, users=("Sysop",))

    def node(self, callername="Ann Applicant", callerno=7, **fields):
        nodedir, _ = self.board.make_node(1, callername=callername, callerno=callerno,
                                          seclevel=10, **fields)
        return nodedir

    def put(self, name, data):
        with open(os.path.join(self.doordir, name), "wb") as f:
            f.write(data)

    def run_formix(self, **fields):
        return self.start_door("formix", self.node(**fields))

    def fill(self, s, answers=None):
        """Types the sixteen answers, waiting for each bar to move on."""
        for field, value, row, col in ANSWERS:
            text = value if answers is None else answers[field]
            s.type(text + ENTER)
        return settled(s, (57, 14), "the sysop question")

    def assert_frame(self, screen, question):
        lines = screen.lines
        for row in range(1, 20):
            line = lines[row].ljust(80)
            self.assertIn(line[0], BOX, row)
            self.assertIn(line[35], BOX, row)
            if row <= 12:
                self.assertEqual(line[36:39], "   ", row)
                self.assertIn(line[39], BOX, row)
                self.assertIn(line[74], BOX, row)
                self.assertEqual(line[75:].strip(), "", row)
            elif row == 14 and question:
                self.assertEqual(line[36:56], "    Are you a Sysop?")
        self.assertEqual(screen.attr(1, 0), 0x08)   # frames bright black
        # Labels magenta, still bright from the frame's colour.
        self.assertEqual(screen.attr_of("Handle"), 0x0D)
        self.assertEqual(screen.attr_of("Latest Games"), 0x0D)
        for text, row, col in (("Handle", 2, 2), ("Computer Type", 2, 41), ("Area Code", 4, 2),
                               ("(   )", 4, 20), ("User References", 7, 5),
                               ("Board References (w/ AC)", 10, 5), ("Latest Utilities", 9, 44),
                               ("Where did you get this number?", 15, 2),
                               ("How often will you call?", 17, 2)):
            self.assertEqual(screen.find(text), (row, col), text)


class Usage(FormixCase):
    def test_usage_lines_wait_for_a_raw_key_and_end_with_1(self):
        nodedir = os.path.relpath(self.node(), self.doordir)
        cases = [
            ((), None, "Usage: FORMIX <Node Directory>"),
            ((nodedir, "extra"), {"QTRXNODE": nodedir},
             "Too many parameters. Usage: FORMIX <Node Directory>"),
        ]
        for args, env, text in cases:
            with self.subTest(text=text):
                s = self.start([self.require("formix")] + list(args), cwd=self.doordir, env=env)
                screen = s.wait_for_text("Usage: FORMIX")
                self.assertEqual(screen.lines[0], text)
                time.sleep(0.3)
                self.assertTrue(s.running(), "ended before the key")
                s.type("x")
                self.assertEqual(s.wait_exit(), 1)

    def test_node_directory_from_qtrxnode(self):
        nodedir = os.path.relpath(self.node(), self.doordir)
        write_config(self.doordir, 0)
        s = self.start([self.require("formix")], cwd=self.doordir, env={"QTRXNODE": nodedir})
        s.wait_for_text("Ballotine Info-Form v0.3")
        s.hangup()
        self.assertEqual(s.wait_exit(), 0)


class Application(FormixCase):
    def test_a_caller_fills_in_the_form_and_it_is_appended(self):
        write_apps(self.doordir, ["Earlier Applicant"], yesneeded=5, noneeded=4, minlevel=20)
        self.put("WELCOME.TXT", b"\x01hWelcome, new user!\x01n\r\nPlease fill in the form.\x01p")
        self.put("FINISH.TXT", b"Thank you, your application is in.\r\n")
        s = self.run_formix()

        screen = s.wait_for_text(HIT)
        self.assertIn("Welcome, new user!", screen.text)
        self.assertEqual(screen.attr_of("Welcome"), 0x0F)
        s.type(" ")
        screen = settled(s, (12, 3), "the city field")
        self.assertEqual(screen.lines[0], " " * 23 + "Ballotine Info-Form v0.3" + " " * 10 +
                         "by Tarnwick")
        self.assertEqual(screen.attr_of("Ballotine"), 0x0C)
        self.assertEqual(screen.attr_of("Tarnwick"), 0x01)
        self.assert_frame(screen, question=True)
        self.assertEqual(screen.find("Ann Applicant"), (2, 12))
        self.assertEqual(screen.attr_of("Ann Applicant"), 0x0F)
        # The city's bar: 22 cells bright white on blue.
        self.assertEqual(screen.attr(3, 12), 0x1F)
        self.assertEqual(screen.attr(3, 33), 0x1F)
        self.assertNotEqual(screen.attr(3, 34), 0x1F)

        screen = self.fill(s)
        for field, value, row, col in ANSWERS:
            self.assertEqual(screen.find(value), (row, col), field)
        s.type("n")
        screen = s.wait_for_text(HIT)
        self.assertEqual(screen.find("No"), (14, 57))
        self.assertEqual(screen.attr_of("No"), 0x0C)
        self.assertEqual(screen.find(HIT), (21, 0))
        self.assertEqual(file_sizes(self.doordir),
                         [USERVOTE_SIZE, WHOVOTED_SIZE, COMMENTS_SIZE])
        s.type(" ")
        screen = s.wait_for_text("Thank you, your application is in.")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.status()["termios_restored"])

        self.assertEqual(file_sizes(self.doordir),
                         [2 * USERVOTE_SIZE, 2 * WHOVOTED_SIZE, 2 * COMMENTS_SIZE])
        self.assertEqual(read_config(self.doordir), [2, 5, 4, 20])
        self.assertEqual(invariant_faults(self.doordir), [])
        apps = read_apps(self.doordir)
        self.assertEqual(apps[0]["handle"], "Earlier Applicant")
        new = apps[1]
        self.assertEqual((new["usernum"], new["handle"], new["issysop"]), (7, "Ann Applicant", 0))
        for field, value, _, _ in ANSWERS:
            self.assertEqual(new[field], value, field)
        for field, _, _ in BOARD:
            self.assertEqual(new[field], "None", field)
        self.assertEqual((new["yesvotes"], new["novotes"]), (0, 0))
        # Zero bytes behind every text; the other two records as a new application has them.
        self.assertEqual(new["raw"][47:70], b"Springfield, IL".ljust(23, b"\0"))
        self.assertEqual(new["raw"][440:461], b"None".ljust(21, b"\0"))
        _, voters, notes = earlier_application("")
        self.assertEqual(new["who"], voters)
        self.assertEqual(new["notes"], notes)

    def test_each_field_takes_at_most_its_maximum_and_the_handle_is_not_editable(self):
        write_config(self.doordir, 0)
        s = self.run_formix(callername="Zed")
        settled(s, (12, 3), "the city field")
        self.fill(s, {field: (field * 9)[:40] for field in MAXIMUMS})
        s.type(ENTER + " ")
        s.wait_for_text("File not Found: FINISH.TXT")
        self.assertEqual(s.wait_exit(), 0)
        new = read_apps(self.doordir)[0]
        self.assertEqual(new["handle"], "Zed")
        for field, maximum in MAXIMUMS.items():
            self.assertEqual(new[field], (field * 9)[:maximum], field)
        self.assertEqual(read_config(self.doordir)[0], 1)

    def test_sysop_answers_y_and_gets_the_board_box(self):
        write_config(self.doordir, 0)
        s = self.run_formix()
        screen = settled(s, (12, 3), "the city field")
        self.assertIn("File not Found: WELCOME.TXT", s.raw_output().decode("cp437"))
        self.fill(s, {field: "" for field in MAXIMUMS})
        s.type("y")
        screen = settled(s, (53, 14), "the board name field")
        self.assertNotIn("Are you a Sysop?", screen.text)
        self.assertEqual(screen.lines[14][36:].strip()[:1], "│")
        for row in range(13, 20):
            line = screen.lines[row].ljust(80)
            self.assertIn(line[39], BOX, row)
            self.assertIn(line[74], BOX, row)
            self.assertEqual(line[75:].strip(), "", row)
        self.assertEqual(screen.lines[13][39:75], "┌─── User's BBS " + "─" * 19 + "┐")
        for label, row in (("BBS Name", 14), ("Phone Number", 15), ("Speed/Megs", 16),
                           ("Group Affil.", 17), ("Info(NUP,etc)", 18)):
            self.assertEqual(screen.find(label), (row, 40), label)
        self.assertEqual(screen.attr_of("User's BBS"), 0x0D)
        self.assertEqual(screen.attr(13, 39), 0x08)

        s.type("The Pit" + ENTER + ENTER + ENTER + ENTER)
        screen = settled(s, (54, 18), "the info field")
        self.assertEqual(screen.find("The Pit"), (14, 53))
        s.type(ENTER)
        s.wait_for_text(HIT)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)
        new = read_apps(self.doordir)[0]
        self.assertEqual(new["issysop"], 1)
        self.assertEqual([new[f] for f, _, _ in BOARD], ["The Pit", "", "", "", ""])
        self.assertEqual(file_sizes(self.doordir), [USERVOTE_SIZE, WHOVOTED_SIZE, COMMENTS_SIZE])
        self.assertEqual(read_config(self.doordir)[0], 1)

    def test_enter_or_n_answers_no_and_other_keys_are_ignored(self):
        for keys in ("x?" + ENTER, "qN"):
            with self.subTest(keys=keys):
                write_config(self.doordir, 0)
                for name in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"):
                    self.put(name, b"")
                s = self.run_formix()
                settled(s, (12, 3), "the city field")
                self.fill(s, {field: "" for field in MAXIMUMS})
                s.type(keys)
                screen = s.wait_for_text(HIT)
                self.assertEqual(screen.find("No"), (14, 57))
                s.type(" ")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(read_apps(self.doordir)[0]["issysop"], 0)


class Failures(FormixCase):
    NOTIFY = "Please notify the Sysop of the above error."

    def as_nobody(self, argv):
        """argv run as an unprivileged user, for whom file modes hold (root writes anything);
        the board stays usable for that user."""
        self.assertIsNotNone(shutil.which("setpriv"), "setpriv is needed to drop root")
        if os.geteuid() != 0:
            return argv
        for top, dirs, files in os.walk(self.tmp):
            os.chmod(top, 0o777)
            for name in files:
                os.chmod(os.path.join(top, name), 0o666)
        program = self.require_for_anyone(os.path.basename(argv[0]))
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program] + argv[1:]

    def test_an_application_that_could_not_be_stored_is_refused_before_the_form(self):
        cases = ["CONFIG.DAT missing", "CONFIG.DAT a directory", "WHOVOTED.DAT a directory",
                 "VOTING.LCK: the voting directory read-only",
                 "VOTING.JNT: the voting directory read-only, the lock file there"]
        for what in cases:
            with self.subTest(what):
                shutil.rmtree(self.doordir)
                os.makedirs(self.doordir)
                write_apps(self.doordir, ["Earlier Applicant"])
                self.put("WELCOME.TXT", b"Welcome!\r\n")
                blocked = what.split()[0]
                argv = [self.require("formix"),
                        os.path.relpath(self.node(), self.doordir) + "/"]
                if what.endswith("missing"):
                    os.remove(os.path.join(self.doordir, blocked))
                elif what.endswith("directory"):
                    os.remove(os.path.join(self.doordir, blocked))
                    os.mkdir(os.path.join(self.doordir, blocked))
                else:
                    blocked = blocked.rstrip(":")
                    if what.endswith("there"):
                        self.put("VOTING.LCK", b"")
                    argv = self.as_nobody(argv)
                    os.chmod(self.doordir, 0o555)
                    self.addCleanup(os.chmod, self.doordir, 0o755)
                before = files_of(self.doordir)
                s = self.start(argv, cwd=self.doordir)
                screen = s.wait_for_text(HIT)
                self.assertIn('Can\'t open "%s" file!' % blocked, screen.text)
                self.assertIn(self.NOTIFY, screen.text)
                self.assertNotIn("Welcome!", screen.text)
                self.assertNotIn("Handle", screen.text)
                s.type(" ")
                self.assertEqual(s.wait_exit(), 2)
                self.assertEqual(files_of(self.doordir), before)
                os.chmod(self.doordir, 0o755)

    def test_a_failed_write_or_rename_is_told_as_such_naming_the_file_that_failed(self):
        # The append's first write is the lock file's note that a change is under way; its
        # second write and first rename are the journal's temporary file.
        cases = [("write:1:ENOSPC", 'Can\'t write "VOTING.LCK" file!'),
                 ("write:2:ENOSPC", 'Can\'t write "VOTING.JNT" file!'),
                 ("rename:1:EIO", 'Can\'t rename "VOTING.JNT" file!')]
        for fault, text in cases:
            with self.subTest(fault=fault):
                write_apps(self.doordir, ["Earlier Applicant"])
                before = files_of(self.doordir)
                s = self.start_door("formix_faulty", self.node(), env={"DOORS_FAULT": fault})
                settled(s, (12, 3), "the city field")
                self.fill(s)
                s.type("n")
                s.wait_for_text(HIT)
                s.type(" ")
                screen = s.wait_for_text(text)
                self.assertNotIn("Can't open", screen.text)
                while s.running():
                    s.type(" ")
                    time.sleep(0.2)
                self.assertEqual(s.wait_exit(), 2)
                self.assertEqual(files_of(self.doordir), before)

    def test_a_file_that_fails_after_the_form_stores_nothing_and_ends_with_2(self):
        for blocked in ("WHOVOTED.DAT", "COMMENTS.DAT", "CONFIG.DAT"):
            with self.subTest(blocked=blocked):
                for name in os.listdir(self.doordir):
                    if os.path.isdir(os.path.join(self.doordir, name)):
                        os.rmdir(os.path.join(self.doordir, name))
                write_apps(self.doordir, ["Earlier Applicant"])
                self.put("FINISH.TXT", b"Thank you.\r\n")
                s = self.run_formix()
                settled(s, (12, 3), "the city field")
                # Taken away while the caller types: a directory can't be opened as the file.
                path = os.path.join(self.doordir, blocked)
                os.remove(path)
                os.mkdir(path)
                before = files_of(self.doordir)
                self.fill(s, {field: "x" for field in MAXIMUMS})
                s.type("n")
                s.wait_for_text(HIT)
                s.type(" ")
                screen = s.wait_for_text("couldn't be opened")
                self.assertIn('Can\'t open "%s" file!' % blocked, screen.text)
                self.assertIn("Please notify the Sysop in your feedback that the file couldn't "
                              "be opened.", screen.text)
                # The form's own pause, then two in a row after the notice.
                s.wait_for(lambda sc: s.raw_output().count(HIT.encode()) == 2,
                           what="the pause after the notice")
                time.sleep(0.3)
                self.assertTrue(s.running())
                s.type(" ")
                s.wait_for(lambda sc: s.raw_output().count(HIT.encode()) == 3,
                           what="the second pause")
                time.sleep(0.3)
                self.assertTrue(s.running(), "one pause only")
                s.type(" ")
                self.assertEqual(s.wait_exit(), 2)
                self.assertNotIn("Thank you.", s.text())
                self.assertEqual(files_of(self.doordir), before)

    def test_an_application_whose_count_could_not_be_written_is_kept(self):
        write_apps(self.doordir, ["Earlier Applicant"])
        self.put("FINISH.TXT", b"Thank you.\r\n")
        # The run's renames: the journal, then the new CONFIG.DAT. The second one fails.
        s = self.start_door("formix_faulty", self.node(), env={"DOORS_FAULT": "rename:2:ENOSPC"})
        settled(s, (12, 3), "the city field")
        self.fill(s)
        s.type("n")
        s.wait_for_text(HIT)
        s.type(" ")
        # The application is on file: the caller is told so, not of an error that would make
        # them apply again.
        screen = s.wait_for_text("Your application is stored; the count of applications waiting")
        self.assertNotIn(self.NOTIFY, screen.text)
        self.assertNotIn("Can't", screen.text)
        s.type(" ")
        s.wait_for_text("Thank you.")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(read_config(self.doordir)[0], 1)
        # The next operation on the files writes the count.
        subprocess.run([self.require("votingnode"), "recover", self.doordir], check=True,
                       timeout=60)
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)],
                         ["Earlier Applicant", "Ann Applicant"])
        self.assertEqual(read_config(self.doordir)[0], 2)
        self.assertEqual(invariant_faults(self.doordir), [])

    def test_a_run_ended_in_the_middle_of_the_form_appends_nothing(self):
        write_apps(self.doordir, ["Earlier Applicant"])
        before = files_of(self.doordir)
        endings = [("hangup", lambda s: s.hangup()),
                   ("host's SIGTERM", lambda s: os.kill(s.door_pid, signal.SIGTERM)),
                   ("hangup at the last pause", lambda s: s.hangup())]
        for what, end in endings:
            with self.subTest(what):
                s = self.run_formix()
                settled(s, (12, 3), "the city field")
                if what.endswith("last pause"):
                    self.fill(s)
                    s.type("y" + ENTER.join(["Board"] * 5) + ENTER)
                    s.wait_for_text(HIT)
                else:
                    s.type("Springfield" + ENTER + "217" + ENTER + "Half a gro")
                    s.wait_for_text("Half a gro")
                end(s)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(files_of(self.doordir), before)
                self.assertEqual(invariant_faults(self.doordir), [])

    def test_a_caller_who_applies_twice_has_two_applications_pending(self):
        write_config(self.doordir, 0)
        for city in ("First Town", "Second Town"):
            s = self.run_formix()
            settled(s, (12, 3), "the city field")
            answers = {field: "" for field in MAXIMUMS}
            answers["city"] = city
            self.fill(s, answers)
            s.type("n")
            s.wait_for_text(HIT)
            s.type(" ")
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual([a["city"] for a in read_apps(self.doordir)], ["First Town", "Second Town"])
        self.assertEqual(read_config(self.doordir)[0], 2)


if __name__ == "__main__":
    unittest.main()
