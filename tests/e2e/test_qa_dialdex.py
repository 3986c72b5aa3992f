"""Dialdex against an independent model of what it shows and stores.

Seeded random sessions (menu keys, whole dialogues of add, delete, view and sort with typing
mistakes, stray ESC, DEL and high bytes, and sessions cut off in the middle) are fed to the
real program on a pipe. The model works out every byte the caller should receive and the
DIALDEX.DAT that should be left behind (end of input saves what was confirmed); both must agree
exactly. On a mismatch the seed, the keys and the first differing bytes are reported.

Texts here are byte strings held in str, one character per byte (latin-1), so that "\xaf" is the
byte AFh the caller's code page 437 terminal shows as the prompt mark.
"""

import fcntl
import os
import re
import random
import subprocess
import time
import unittest

from harness import Board, DoorTestCase
from dialdexlistfiles import BUILTIN, MENU, DialdexListCase, board, ext, file_bytes, read

SLOTS = [(9, 0), (1, 0), (13, 0), (5, 0), (5, 0), (0, 7), (8, 7), (10, 0), (2, 0), (140, 0),
         (15, 1), (7, 0)]
ANSIDIGITS = "04261537"
BUILTIN_PHONE = "3025550198"
LINE = "\xc4"


def colour(attr, back):
    s = "\x1b[0;" + ("5;" if attr >= 128 else "") + ("1;" if attr % 16 > 7 else "")
    return s + "3" + ANSIDIGITS[attr % 8] + ";4" + ANSIDIGITS[back % 8] + "m"


def coded(text):
    """Tilde codes turned into colour sequences with the default COLORS.DAT."""
    out, i = [], 0
    while i < len(text):
        if text[i] != "~":
            out.append(text[i])
            i += 1
            continue
        letter = text[i + 1:i + 2]
        out.append(colour(*SLOTS[ord(letter) - 65]) if "A" <= letter <= "L" and letter
                   else "Color Code Error!\a\a")
        i += 2
    return "".join(out)


class KeysOut(Exception):
    """The scripted keys ran out: the caller is gone."""


def keys_read(typed):
    """The keys Dialdex reads from what the caller typed (all of it waiting at once): each
    Enter (CR, CR LF, CR NUL or LF) is one CR, DEL is Backspace (a pipe is taken for a Linux
    terminal), and a terminal key's sequence (ESC "[" or ESC "O", parameter bytes 20h-3Fh, then
    a final byte 40h-7Eh; ESC "[" "[" and A-E) is no key. An ESC with nothing after it never
    comes back: the input ends while its sequence is awaited."""
    enters, after_cr = [], False
    for c in typed:
        if not (after_cr and c in "\n\x00"):
            enters.append("\r" if c == "\n" else "\b" if c == "\x7f" else c)
        after_cr = c == "\r"
    keys, i = [], 0
    while i < len(enters):
        c = enters[i]
        i += 1
        if c != "\x1b":
            keys.append(c)
            continue
        if i >= len(enters):
            break
        if enters[i] in "O[":
            introducer = enters[i]
            i += 1
            while i < len(enters) and 0x20 <= ord(enters[i]) <= 0x3F:
                i += 1
            if i < len(enters) and 0x40 <= ord(enters[i]) <= 0x7E:
                linux_fkey = introducer == "[" and enters[i] == "[" and enters[i - 1] == "["
                i += 1
                if linux_fkey and i < len(enters) and enters[i] in "ABCDE":
                    i += 1
        else:
            keys.append(c)
    return keys


class Model:
    def __init__(self, keys, boards, callername, level, sysopname="Op", systemname="Sys"):
        self.keys = keys_read(keys)
        self.boards = boards
        self.callername, self.level = callername, level
        self.sysopname, self.systemname = sysopname, systemname
        self.changed = False
        self.out = []

    # Output and keys.
    def raw(self, text): self.out.append(text)
    def crlf(self): self.raw("\r\n")
    def put(self, text): self.raw(coded(text))
    def line(self, text): self.raw(coded(text + "\r\n"))
    def bell(self): self.raw("\a")

    def key(self):
        if not self.keys:
            raise KeysOut()
        return self.keys.pop(0)

    def upkey(self):
        k = self.key()
        return k.upper() if "a" <= k <= "z" else k

    def yes(self): return self.upkey() == "Y"
    def mark(self): self.put("\xaf ")

    # Fields.
    def showphone(self, phone, letter):
        p = (phone + " " * 10)[:10]
        self.put("~" + letter)
        self.raw(p[0:3]); self.put("-"); self.raw(p[3:6]); self.put("-"); self.raw(p[6:10])
        self.put("~B")

    def inputphone(self):
        value, p = [" "] * 10, 1
        self.showphone("".join(value), "K"); self.raw("\x1b[12D")
        while True:
            offset = p - 1 if p <= 3 else p if p <= 6 else p + 1
            if p > 1:
                self.raw("\x1b[%dC" % offset)
            k = self.key()
            if p > 1:
                self.raw("\x1b[%dD" % offset)
            done = False
            if "0" <= k <= "9":
                if p <= 10:
                    value[p - 1] = k
                    p += 1
                else:
                    self.bell()
            elif k == "\b":
                if p > 1:
                    p -= 1
                    value[p - 1] = " "
                else:
                    self.bell()
            elif k == "\r":
                done = p == 11
            else:
                self.bell()
            self.showphone("".join(value), "K"); self.raw("\x1b[12D")
            if done:
                return "".join(value)

    def inputtext(self, width, digits=False):
        self.put("~K"); self.raw(" " * width + "\x1b[%dD" % width)
        text = ""
        while True:
            k = self.key()
            if k == "\b":
                if text:
                    text = text[:-1]
                    self.raw("\b \b")
                else:
                    self.bell()
            elif k == "\r":
                if text:
                    break
                self.bell()
            elif ("0" <= k <= "9") if digits else (" " <= k <= "}"):
                if len(text) < width:
                    text += k
                    self.raw(k)
                else:
                    self.bell()
        self.put("~B")
        return text

    def inputnumber(self): return int(self.inputtext(5, digits=True)) % 65536

    # The program.
    def run(self):
        try:
            self.menu()
        except KeysOut:
            pass
        return "".join(self.out)

    def menu(self):
        commands = {"L": self.listboards, "V": self.view, "A": self.add, "D": self.delete,
                    "S": self.sort, "?": self.help}
        while True:
            self.crlf(); self.line("~ADial Dex~B - ~AMain Menu~B"); self.put("Command\xaf ")
            k = self.upkey()
            while k not in commands and k != "Q":
                k = self.upkey()
            if k != "Q":
                commands[k]()
                continue
            self.line("~AQuit~B"); self.crlf()
            self.put("~AAre you sure you wish to exit?~B [~Ay~B/~AN~B] ")
            if self.yes():
                self.line("~AYes~B")
                break
            self.line("~ANo~B")
        self.crlf()
        if self.changed:
            self.line("Updating data files...")
        self.line("Be sure to thank ~A" + self.sysopname + "~B for installing this Dial Dex.")
        self.line("Returning to ~A" + self.systemname + "~B...")
        self.raw("\x1b[0m\r\n\r\n")

    def help(self):
        self.line("~AHELP!~B"); self.crlf(); self.line("~ADialdex Main Menu Help~B")
        self.line(LINE * 22)
        for text in ("L~B - List all BBSs", "V~B - View a BBS", "A~B - Add a BBS",
                     "D~B - Delete a BBS", "S~B - Sort list", "Q~B - Quit", "?~B - This help"):
            self.line(" ~A" + text)
        self.line(LINE * 22)

    def listboards(self):
        self.put("~E"); self.raw("\x1b[2J\x1b[H\x1b[1;36H"); self.put("~CDial Dex"); self.raw("\x1b[3;1H")
        self.line("Phone Number  Name of BBS and Comments" + " " * 28 + "Speed  Type  ~D")
        self.line(LINE * 12 + "  " + LINE * 50 + "  " + LINE * 5 + "  " + LINE * 6 + "~E")
        for b in self.boards:
            self.showphone(b["phone"], "E"); self.put("~E")
            name = b["name"] + ("\x1b[%dC" % (50 - len(b["name"])) if len(b["name"]) < 50 else "")
            self.raw("  " + name + "  " + "%5d" % b["speed"] + "  " + b["modem"] + "\r\n")

    def showboard(self, b, explain):
        e = b["ext"]
        if not e:
            if explain:
                self.line("~JSorry, there is no extended description for that BBS filed.~B")
            self.crlf(); self.line("This is the only information available:")
            self.line("Name....:  ~A" + b["name"] + "~B")
            self.put("Number..:  "); self.showphone(b["phone"], "A"); self.crlf()
            self.line("Speed...:  ~A%d~B" % b["speed"])
            self.line("Type....:  ~A" + b["modem"] + "~B")
            self.line("Filed by:  ~A" + b["filedby"] + "~B")
            return
        separator = "~L\xdb~G" + LINE * 64 + "~L\xdb~B"
        self.line("   ~L" + "\xdc" * 32 + "~B")
        self.line(" ~L\xdc~F  " + e["shortname"].ljust(30) + " ~L\xdb\xdc~B")
        self.line("~L\xdb~G\xda" + LINE * 62 + "\xbf~L\xdb~B")
        for c in e["comments"]:
            self.line("~L\xdb~G\xb3 ~F" + c.ljust(60) + "~G \xb3~L\xdb~B")
        self.line("~L\xdb~G\xc0" + LINE * 62 + "\xd9~L\xdb~B")
        self.put("~L\xdb~G Hard Drive Capacity ~F")
        if e["diskmb"]:
            digits = str(e["diskmb"])
            self.put(digits + "~G MB".ljust(14 - len(digits)))
        else:
            self.put("Unknown~G     ")
        self.line("~F%3d~G nodes." % e["nodetotal"] + " " * 21 + "~L\xdb~B")
        self.line(separator)
        self.line("~L\xdb~G" + " Node   Phone Number   Speed   Type".ljust(64) + "~L\xdb~B")
        self.line(separator)
        for n, node in enumerate(e["nodes"], 1):
            self.put("~L\xdb~G ~F%3d~G    " % n); self.showphone(node["phone"], "F")
            self.line("~G   ~F" + str(node["speed"]).ljust(5) + "~G   ~F" + node["modem"].ljust(32)
                      + "~G ~L\xdb~B")
        self.line(separator)
        self.line("~L\xdb~G Filed by ~F" + b["filedby"].ljust(40) + " " * 14 + "~L\xdb~B")
        self.line(separator)

    def find(self, phone):
        return next((i for i, b in enumerate(self.boards) if b["phone"] == phone), None)

    def view(self):
        self.line("~AView~B"); self.crlf()
        self.put("Enter the phone number of the board you wish to look up:  ")
        at = self.find(self.inputphone())
        self.crlf(); self.crlf()
        if at is None:
            self.line("~JNo record of that BBS here.~B")
        else:
            self.showboard(self.boards[at], True)

    def add(self):
        self.line("~AAdd~B"); self.crlf()
        self.put("Are you sure you want to add a BBS to the list?  [~Ay~B/~AN~B] ")
        if not self.yes():
            self.put("~ANo~B"); self.crlf()
            return
        self.line("~AYes~B"); self.crlf()
        self.line("You will need to answer a few questions about the BBS..."); self.crlf()
        self.line("What is the phone number of the BBS?  If the BBS is multi-line, please enter")
        self.line("the number of the first node."); self.mark()
        b = board(self.inputphone(), filedby=self.callername)
        self.crlf(); self.crlf()
        if self.find(b["phone"]) is not None:
            self.line("~JHey!  Another board is already using that number!~B"); self.crlf()
            return
        self.line("Enter BBS name and comments.  Be sure to include BBS software.  50 characters")
        self.line("maximum."); self.mark()
        b["name"] = self.inputtext(50); self.crlf(); self.crlf()
        self.line("Enter the Maximum speed for the BBS.  If the BBS is multi-line, please enter")
        self.line("the maximum speed for the phone number you used above."); self.mark()
        b["speed"] = self.inputnumber(); self.crlf(); self.crlf()
        self.line("Enter modem type information, such as, \"v32bis.\"  6 characters maximum.")
        self.mark()
        b["modem"] = self.inputtext(6); self.crlf(); self.crlf()
        self.put("Do you wish to file an extended description?  [~Ay~B/~AN~B] ")
        if self.yes():
            self.line("~AYes~B"); self.crlf()
            b["ext"] = self.askext()
        else:
            self.line("~ANo~B")
        self.put("~AAre you sure you want to add this board to the list?~B  [~Ay~B/~AN~B] ")
        if self.yes():
            self.boards.append(b)
            self.changed = True
            self.line("~AYes~B")
        else:
            self.line("~ANo~B")
        self.crlf()

    def askext(self):
        self.line("Enter the name of the BBS ~AWITHOUT~B any comments.  30 Characters maximum.")
        self.mark()
        e = ext(self.inputtext(30), comments=())
        self.crlf(); self.crlf()
        self.line("Enter the Hard Drive capacity of the BBS.  If you do not know, use 0.")
        self.put("\xaf       MB"); self.raw("\x1b[8D")
        e["diskmb"] = self.inputnumber()
        while True:
            self.crlf(); self.crlf()
            self.line("Enter the number of nodes the BBS has.  No less than one.  If the nodes share")
            self.line("a phone number, and have the same baud rate, specify them as one node.")
            self.mark()
            total = self.inputnumber()
            self.crlf(); self.crlf()
            if 1 <= total <= 255:
                break
            if total == 0:
                self.line("~JYa, and how DID you manage to call this board?!?~B")
            else:
                self.line("~JToo many nodes.  If your board really has that many, I doubt they "
                          "have separate")
                self.line("phone numbers.  If this is the case, specify ONE node.~B")
        e["nodetotal"] = total
        self.line("Now you can make comments or state additional information about the BBS.  You")
        self.line("will have three lines.")
        for i in (1, 2, 3):
            self.put("%d\xaf " % i)
            e["comments"].append(self.inputtext(60))
            self.crlf()
        self.crlf(); self.line("Now you will be entering data for the nodes you specified."); self.crlf()
        for i in range(1, total + 1):
            self.line("Data for Node ~A#%d~B:" % i); self.crlf()
            self.line("Enter the phone number for this node."); self.mark()
            node = {"phone": self.inputphone()}
            self.crlf(); self.crlf()
            self.line("Enter the maximum speed of the node."); self.mark()
            node["speed"] = self.inputnumber(); self.crlf(); self.crlf()
            self.line("Enter information about the type of modem handling the node."); self.mark()
            node["modem"] = self.inputtext(32); self.crlf(); self.crlf()
            e["nodes"].append(node)
        return e

    def delete(self):
        self.line("~JDelete~B"); self.crlf()
        self.put("Are you sure you want to delete a board?  [~Ay~B/~AN~B] ")
        if not self.yes():
            self.line("~ANo~B"); self.crlf()
            return
        self.line("~AYes~B"); self.crlf()
        self.put("Enter the phone number of the board you wish to remove:  ")
        phone = self.inputphone()
        self.crlf(); self.crlf()
        if phone == BUILTIN_PHONE:
            self.line("~JGray Harbor BBS cannot be removed from the list.~B")
            return
        at = self.find(phone)
        if at is None:
            self.line("~JNo record of that BBS here.~B")
            return
        b = self.boards[at]
        if b["filedby"] != self.callername and self.level < 89:
            self.line("~JYou didn't create that entry.~B")
            return
        self.showboard(b, False); self.crlf()
        self.put("~JARE YOU SURE?~B  [~Ay~B/~AN~B] ")
        if self.yes():
            del self.boards[at]
            self.changed = True
            self.line("~AYes~B"); self.crlf(); self.line("~JDeleted~B")
        else:
            self.line("~ANo~B")

    def sort(self):
        self.line("~ASort~B"); self.crlf()
        if len(self.boards) < 2:
            self.line("~JThere is only one board on the list!~B")
            return
        self.line("Sort order:"); self.line(LINE * 15)
        self.line(" ~AF~B - Forward"); self.line(" ~AR~B - Reverse"); self.line(LINE * 15)
        self.put("Choice\xaf ")
        k = self.upkey()
        while k not in ("F", "R"):
            k = self.upkey()
        forward = k == "F"
        self.line("~AForward~B" if forward else "~AReverse~B"); self.crlf()
        self.line("Sort by:"); self.line(LINE * 12)
        self.line(" ~AA~B - Number"); self.line(" ~AB~B - Name"); self.line(" ~AC~B - Speed")
        self.line(LINE * 12); self.put("Choice\xaf ")
        k = self.upkey()
        while k not in ("A", "B", "C"):
            k = self.upkey()
        self.line({"A": "~ANumber~B", "B": "~AName~B", "C": "~ASpeed~B"}[k]); self.crlf()
        self.put("~ASorting...  ")

        def upper(text):
            return "".join(c.upper() if "a" <= c <= "z" else c for c in text)
        key = {"A": lambda b: upper(b["phone"]), "B": lambda b: upper(b["name"]),
               "C": lambda b: b["speed"]}[k]
        ordered = sorted(self.boards, key=key)   # stable: equal keys keep their order
        self.boards[:] = ordered if forward else ordered[::-1]
        self.changed = True
        self.line("Done!~B")


BANNER = ("\x1b[0m\r\n\r\n\x0cDialdex - v1.2\r\n  written by Dorian Kell (The Lamplit)\r\n\r\n"
          "Loading files, please wait...\r\n" + coded("~BAll done!") + "\x1b[2J\x1b[H")


# Session generator: whole dialogues with typing mistakes, and stray keys between them.
NOISE = ["x", "~", "\x1b", "[", "\x7f", "\x80", "\xff", "\x00", "-", "\b", "\r", " "]
PHONES = ["2125550111", "1111111111", BUILTIN_PHONE, "5550000001", "5550000002"]


def noisy(rnd, text, p=0.15):
    out = []
    for c in text:
        while rnd.random() < p:
            out.append(rnd.choice(NOISE))
        out.append(c)
    return out


def phone(rnd):
    if rnd.random() < 0.7:
        return rnd.choice(PHONES)
    return "".join(rnd.choice("0123456789") for _ in range(10))


def text(rnd, width):
    return "".join(rnd.choice("abcXYZ ~}09") for _ in range(rnd.randint(1, width + 3)))


def number(rnd, high):
    return str(rnd.randint(0, high)) + "\r"


def session_keys(rnd):
    keys = []
    for _ in range(rnd.randint(1, 8)):
        command = rnd.choice("aaddsslv?qxX\x1b")
        keys.append(command)
        if command == "a":
            keys += [rnd.choice("yYn")] + noisy(rnd, phone(rnd) + "\r")
            keys += noisy(rnd, text(rnd, 50) + "\r") + noisy(rnd, number(rnd, 99999))
            keys += noisy(rnd, text(rnd, 6) + "\r")
            if rnd.random() < 0.5:
                keys += ["y"] + noisy(rnd, text(rnd, 30) + "\r") + noisy(rnd, number(rnd, 70000))
                for _ in range(rnd.randint(0, 2)):
                    keys += list(rnd.choice(["0", "300", "65537"]) + "\r")
                nodes = rnd.randint(1, 3)
                keys += list("%d\r" % nodes)
                for _ in range(3):
                    keys += noisy(rnd, text(rnd, 60) + "\r")
                for _ in range(nodes):
                    keys += noisy(rnd, phone(rnd) + "\r") + list(number(rnd, 99999))
                    keys += noisy(rnd, text(rnd, 32) + "\r")
            else:
                keys.append("n")
            keys.append(rnd.choice("yYnx"))
        elif command == "d":
            keys += [rnd.choice("yYn")] + noisy(rnd, phone(rnd) + "\r") + [rnd.choice("yYn")]
        elif command == "s":
            keys += noisy(rnd, rnd.choice("fFrR")) + noisy(rnd, rnd.choice("aAbBcC"))
        elif command == "v":
            keys += noisy(rnd, phone(rnd) + "\r")
        elif command == "q":
            keys.append(rnd.choice("nN\ry"))
    if rnd.random() < 0.3:   # cut off in the middle of whatever comes
        keys = keys[:rnd.randint(1, len(keys))]
    return keys


START_BOARDS = [
    board("2125550111", "Other BBS", 2400, "v22", "Someone Else"),
    board("1111111111", "alpha", 40000, "v34", "Test Caller",
          ext("Alpha", 65535, [("1111111111", 40000, "m" * 32), ("1111111112", 300, "x")])),
]


def builtin_boards():
    return [board(BUILTIN_PHONE, "Gray Harbor BBS - 2 lines - Halvermund", 14400, "v32bis",
                  "The Lamplit",
                  ext("Gray Harbor", 130,
                      [(BUILTIN_PHONE, 14400, "Zoom 14.4 - v32bis"),
                       ("3025550177", 2400, "Hayes Compatible")],
                      comments=("Excellent multi-node Halvermund BBS...  Offers chatting with",
                                "other users, many files, good online games, and active",
                                "message bases.  Member of Tidenet and K.V.Net.")))]


class AgainstTheModel(DoorTestCase):
    def run_session(self, seed, dialdex):
        rnd = random.Random(seed)
        keys = session_keys(rnd)
        callername = rnd.choice(["Test Caller", "Someone Else", "Nobody"])
        level = rnd.choice([50, 88, 89, 255])
        boards = builtin_boards() + [dict(b, ext=b["ext"] and dict(b["ext"])) for b in START_BOARDS]
        start = file_bytes(boards)

        model = Model(keys, [dict(b) for b in boards], callername, level)
        expected = BANNER + model.run()
        # However the run ends, the screen is left in the normal colours.
        colours = re.findall("\x1b\\[([0-9;]*)m", expected)
        if colours and colours[-1] not in ("", "0"):
            expected += "\x1b[0m"
        expected = expected.encode("latin-1")
        root = os.path.join(self.tmp, "S%d" % seed)
        os.makedirs(root)
        nodedir, _ = Board(root).make_node(1, boardname="Sys", opname="Op",
                                           callername=callername, seclevel=level)
        path = os.path.join(nodedir, "DIALDEX.DAT")
        with open(path, "wb") as f:
            f.write(start)
        run = subprocess.run([dialdex], cwd=nodedir, input="".join(keys).encode("latin-1"),
                             stdout=subprocess.PIPE, timeout=30)
        with open(path, "rb") as f:
            left = f.read()
        where = "seed %d, keys %r" % (seed, "".join(keys))
        self.assertEqual(run.returncode, 0, where)
        if run.stdout != expected:
            got = run.stdout
            at = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]),
                      min(len(got), len(expected)))
            self.fail("%s: output differs at byte %d\n got: %r\n want: %r"
                      % (where, at, got[max(0, at - 120):at + 80],
                         expected[max(0, at - 120):at + 80]))
        if model.changed and model.boards:
            self.assertEqual(left, file_bytes(model.boards), where)
        elif not model.changed:
            self.assertEqual(left, start, where)
        return model

    def test_random_sessions(self):
        dialdex = self.require("dialdex")
        self.assertEqual(file_bytes(builtin_boards()), BUILTIN)
        changed = 0
        for seed in range(120):
            changed += self.run_session(seed, dialdex).changed
        self.assertGreater(changed, 30)   # the sessions did change the list, not just look


class WaitingForAnotherNode(DialdexListCase):
    """Another node holds the list's lock for a while: the line that tells the caller to wait
    must reach the caller while the door waits, not only once it is done."""

    def test_loading_is_announced_before_the_wait(self):
        nodedir = self.node()       # no DIALDEX.DAT: the built-in list is created under the lock
        with open(os.path.join(nodedir, "DIALDEX.LCK"), "a+b") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            s = self.start_door("dialdex", nodedir)
            s.wait_for_output(b"Loading files, please wait...\r\n", timeout=5)
            time.sleep(0.3)
            self.assertNotIn(b"All done!", s.raw_output())
            fcntl.lockf(lock, fcntl.LOCK_UN)
        s.wait_for_text(MENU)
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)
        self.quit(s)

    def test_saving_is_announced_before_the_wait(self):
        nodedir = self.node(data=BUILTIN)
        s = self.start_door("dialdex", nodedir)
        s.wait_for_text(MENU)
        s.type("ay5551234567\rWaiting BBS\r2400\rv32\rny")
        s.wait_for_text("add this board")
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        with open(os.path.join(nodedir, "DIALDEX.LCK"), "a+b") as lock:
            fcntl.lockf(lock, fcntl.LOCK_EX)
            s.type("qy")
            s.wait_for_output(b"Updating data files...\r\n", timeout=5)
            time.sleep(0.3)
            self.assertTrue(s.running())
            self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)
            fcntl.lockf(lock, fcntl.LOCK_UN)
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn(b"5551234567\r\nWaiting BBS\r\n", read(os.path.join(nodedir, "DIALDEX.DAT")))


if __name__ == "__main__":
    unittest.main()
