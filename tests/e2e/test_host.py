"""The local host (tools/doorhost) driven as a sysop uses it: in a terminal (a tmux pane)."""

import os
import shutil
import subprocess
import sys
import time
import unittest

import harness
from harness import CTRL_P, CTRL_U, DoorTestCase

DOORHOST = os.path.join(harness.source_dir(), "tools", "doorhost")


class HostCase(DoorTestCase):
    def host(self, *args, door=None, **session):
        """Starts `doorhost run ARGS... DOOR` in a pane. The host's own output is already
        UTF-8, so the harness passes it through unchanged."""
        door = door or harness.write_fake_door(os.path.join(self.tmp, "fakedoor"))
        argv = [sys.executable, DOORHOST, "run", "--board", os.path.join(self.tmp, "board"),
                "--door-dir", self.doordir] + list(args) + [door]
        return self.start(argv, utf8=False, bbs=False, **session)

    def board(self):
        return harness.Board(os.path.join(self.tmp, "board"), nodes=4)

    def write_profile(self, text):
        path = os.path.join(self.tmp, "caller.profile")
        with open(path, "w") as f:
            f.write(text)
        return path


class ProfileTest(HostCase):
    def test_node_directory_from_a_profile(self):
        profile = self.write_profile(
            "# a sysop on node 3 of 5\n"
            "board = board\n"
            "node = 3\nnodes = 5\nname = Vera Sysop\nnumber = 4\nlevel = 95\n"
            "seconds = 600\nterminal = Mono\npagelines = 20\n")
        out = subprocess.run([sys.executable, DOORHOST, "mknode", "--profile", profile,
                              "--seconds", "900"], capture_output=True, text=True, check=True,
                             timeout=60)
        nodedir = os.path.join(self.tmp, "board", "NODE3")
        self.assertEqual(out.stdout.strip(), nodedir)
        with open(os.path.join(nodedir, "XTRN.DAT"), "rb") as f:
            lines = f.read().split(b"\r\n")
        expect = {1: b"Vera Sysop", 5: b"../CTRL/", 6: b"../DATA/", 7: b"5", 8: b"3",
                  9: b"900", 10: b"Mono", 11: b"20", 13: b"95", 17: b"4"}
        for number, text in expect.items():
            with self.subTest(line=number):
                self.assertEqual(lines[number - 1], text)
        board = harness.Board(os.path.join(self.tmp, "board"), nodes=5)
        self.assertEqual(harness.read_names(board.namedat)[3], "Vera Sysop")
        self.assertEqual(len(board.nodes()), 5)

    def test_unknown_profile_key_is_refused(self):
        profile = self.write_profile("board = board\nlevle = 95\n")
        out = subprocess.run([sys.executable, DOORHOST, "mknode", "--profile", profile],
                             capture_output=True, text=True, timeout=60)
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("levle", out.stderr)


class RelayTest(HostCase):
    def test_door_start_output_keys_and_node_record(self):
        s = self.host("--node", "2", "--name", "Ann", "--number", "3")
        screen = s.wait_for_text("ready")
        # Code page 437 out of the door, UTF-8 box drawing out of the host, homed on ESC[2J.
        self.assertEqual(screen.line(0), "╔══╗ TOP")
        self.assertIn("╔══╗".encode("utf-8"), s.raw_output())
        self.assertEqual(screen.attr_of("YB"), 0x1E)
        # The node directory as the argument, relative to the door's directory.
        self.assertIn("args ['../board/NODE2/']", screen)
        self.assertIn("cwd " + self.doordir, screen)
        # While the door runs, its node is in use by the caller, running program 0.
        node = self.board().nodes()[1]
        self.assertEqual((node.state, node.nodeuser, node.activity), (3, 3, 8))
        listing = subprocess.run([sys.executable, DOORHOST, "nodes", "--board",
                                  os.path.join(self.tmp, "board")],
                                 capture_output=True, text=True, check=True, timeout=60).stdout
        self.assertIn("Node  2: in use by Ann (user 3), activity 8 program 0", listing)
        self.assertIn("Node  1: waiting for a call", listing)
        # A key typed in UTF-8 reaches the door in code page 437.
        s.send_terminal_keys("é")
        s.wait_for_text("keys 82")
        s.send_terminal_keys("\x7f")               # this terminal's Backspace, a BBS one's 08h
        s.wait_for_text("keys 08")
        s.send_terminal_keys("q")
        self.assertEqual(s.wait_exit(), 7)          # the host passes the door's exit code on
        self.assertIn("ended with exit code 7", s.text())
        self.assertEqual(self.board().nodes()[1].state, 0)

    def test_qtrxnode_and_dialdex_style_starts(self):
        s = self.host("--qtrxnode")
        screen = s.wait_for_text("ready")
        self.assertIn("args []", screen)
        self.assertIn("QTRXNODE ../board/NODE1/", screen)
        s.close()
        # A door named dialdex runs in the node directory, where its XTRN.DAT is, with no
        # argument; the list and the colours there are links to the door directory's.
        dialdex = harness.write_fake_door(os.path.join(self.tmp, "dialdex"))
        s = self.host("--name", "Dee", door=dialdex)
        screen = s.wait_for_text("ready")
        self.assertIn("args []", screen)
        nodedir = os.path.join(self.tmp, "board", "NODE1")
        self.assertIn("cwd " + os.path.realpath(nodedir), screen)
        with open(os.path.join(nodedir, "XTRN.DAT"), "rb") as f:
            self.assertTrue(f.read().startswith(b"Dee\r\n"))
        for name in ("DIALDEX.DAT", "COLORS.DAT"):
            self.assertEqual(os.readlink(os.path.join(nodedir, name)),
                             os.path.join(os.path.abspath(self.doordir), name))

    def test_cp437_terminal(self):
        s = self.host("--cp437")
        s.wait_for_text("ready")
        self.assertIn(b"\xc9\xcd\xcd\xbb", s.raw_output())

    def test_local_hangup(self):
        for how in ("terminal closed", "hangup key"):
            with self.subTest(how=how):
                s = self.host()
                s.wait_for_text("ready")
                if how == "terminal closed":
                    s.hangup()
                else:
                    s.type(b"\x1d")
                self.assertEqual(s.wait_exit(timeout=5), 0)
                self.assertTrue(os.path.exists(os.path.join(self.doordir, "HUNGUP")))
                os.unlink(os.path.join(self.doordir, "HUNGUP"))
                self.assertEqual(self.board().nodes()[0].state, 0)
                s.close()

    def test_node_in_use_is_refused(self):
        s = self.host("--node", "1")
        s.wait_for_text("ready")
        second = self.host("--node", "1")
        self.assertEqual(second.wait_exit(), 1)
        self.assertIn("node 1 is in use", second.text())
        self.assertTrue(s.running())


class DemoBoardTest(HostCase):
    """The doors on the demo board's sample data, through the host as the demo runs them."""

    def setUp(self):
        super().setUp()
        sys.path.insert(0, os.path.join(harness.source_dir(), "tools", "demo"))
        import make_sample
        self.sample = make_sample
        make_sample.make(os.path.join(self.tmp, "board"))
        self.voting = os.path.join(self.tmp, "board", "DOORS", "VOTING")

    def demo_host(self, program, profile):
        return self.host("--profile", os.path.join(harness.source_dir(), "tools", "demo",
                                                   profile + ".profile"),
                         "--door-dir", self.voting, door=self.require(program))

    def test_tallix_form_in_utf8_box_drawing(self):
        s = self.demo_host("tallix", "member")
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn("Ozzie Park", screen)
        self.assertTrue(screen.line(1).startswith("┌──"))
        self.assertIn("┌──".encode("utf-8"), s.raw_output())
        self.assertNotIn(b"\xda\xc4", s.raw_output())      # no code page 437 left

    def test_formix_stores_a_utf8_key_as_cp437(self):
        s = self.demo_host("formix", "newuser")
        s.wait_for_text("[Hit a key]")
        s.send_terminal_keys(" ")
        s.wait_for_text("Are you a Sysop?")
        s.send_terminal_keys("Zürich\r")
        s.wait_for_text("Zürich")
        for _ in range(15):
            s.send_terminal_keys("\r")
        s.send_terminal_keys("n")
        s.wait_for_text("[Hit a key]")
        s.send_terminal_keys(" ")
        s.wait_for_text("Thank you!")
        s.send_terminal_keys(" ")
        self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.voting, "USERVOTE.DAT"), "rb") as f:
            records = f.read()
        self.assertEqual(len(records), 4 * 548)
        self.assertEqual(records[3 * 548 + 47:3 * 548 + 54], b"Z\x81rich\0")


class DialdexNodesTest(HostCase):
    def test_two_nodes_add_to_one_shared_list(self):
        # Each node runs Dialdex in its own directory; both save through their links into the
        # one list of the door directory, and the links stay.
        dialdex = self.require("dialdex")
        runs = {}
        for node, name in ((1, "Ann Reader"), (2, "Bob Writer")):
            runs[node] = self.host("--node", str(node), "--name", name, door=dialdex)
            runs[node].wait_for_text("Command")
        for node, phone in ((1, "5551110001"), (2, "5552220002")):
            runs[node].type("ay" + phone + "\rNode %d BBS\r2400\rv32\rny" % node)
            runs[node].wait_for_text("add this board")
        for node in (2, 1):
            runs[node].wait_for(lambda sc: sc.text.rstrip().endswith("Command\u00bb"),
                                what="the menu")
            runs[node].type("qy")
            runs[node].wait_for_text("ended with exit code 0")
        with open(os.path.join(self.doordir, "DIALDEX.DAT"), "rb") as f:
            shared = f.read()
        self.assertIn(b"5551110001\r\nNode 1 BBS\r\n", shared)
        self.assertIn(b"5552220002\r\nNode 2 BBS\r\n", shared)
        for node in (1, 2):
            for name in ("DIALDEX.DAT", "COLORS.DAT"):
                self.assertTrue(os.path.islink(os.path.join(self.tmp, "board", "NODE%d" % node,
                                                            name)))
        self.assertTrue(os.path.isfile(os.path.join(self.doordir, "COLORS.DAT")))


class DemoMenuTest(HostCase):
    def test_menu_runs_a_door_and_returns(self):
        self.require("tallix")
        menu = os.path.join(harness.source_dir(), "tools", "demo", "menu.py")
        board = os.path.join(self.tmp, "demo")
        s = self.start([sys.executable, menu, "--build", harness.build_dir(), "--board", board],
                       utf8=False, bbs=False)
        s.wait_for_text("Your choice")
        s.send_terminal_keys("2\r")
        s.wait_for_text("Ozzie Park")
        self.assertEqual(self.board_at(board).nodes()[0].nodeuser, 3)     # Lena Voss
        s.type(b"\x1d")                                                  # hang up
        s.wait_for_text("ended with exit code 0 after the caller hung up")
        s.send_terminal_keys("\r")
        s.wait_for_text("Your choice")
        s.send_terminal_keys("q\r")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(self.board_at(board).nodes()[0].state, 0)

    def test_two_nodes_fit_80x25_and_each_keeps_its_last_screen(self):
        self.require("tallix")
        self.assertIsNotNone(shutil.which("tmux"), "the two-node demo runs in tmux")
        menu = os.path.join(harness.source_dir(), "tools", "demo", "menu.py")
        board = os.path.join(self.tmp, "demo")
        s = self.start([sys.executable, menu, "--build", harness.build_dir(), "--board", board],
                       utf8=False, bbs=False)
        s.wait_for_text("Your choice")
        s.send_terminal_keys("5\r")
        # Node 1's door has the whole width; the status line says how to switch.
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn("Ctrl-b n: the other node", screen.lines[24])
        self.assertIn("1:node 1 Lena*", screen.lines[24])
        self.assertEqual(screen.lines[0].strip(), "Ballotine v0.3               by Tarnwick")
        self.assertTrue(screen.lines[1].startswith("\u250c") and screen.lines[1].endswith("\u2510"))
        self.assertIn("Handle    Ozzie Park", screen.lines[2])
        s.send_terminal_keys("\x02n")
        # The host of node 2 takes the terminal in raw mode (dropping keys typed before): the
        # hangup key goes once the door's first screen is there.
        s.wait_for(lambda sc: "2:node 2 Mara*" in sc.lines[24] and "Examine application" in sc,
                   what="node 2's door in its window")
        s.type(b"\x1d")  # node 2's caller hangs up: the last screen and the host's lines stay
        s.wait_for_text("press Enter to close this window")
        time.sleep(3)
        screen = s.screen()
        self.assertIn("Examine application", screen.text)
        self.assertIn("ended with exit code 0 after the caller hung up", screen.text)
        s.send_terminal_keys("\r")
        s.wait_for(lambda sc: "1:node 1 Lena*" in sc.lines[24] and "node 2" not in sc.lines[24],
                   what="node 2's window closed")
        s.send_terminal_keys("\x02d")
        s.wait_for_text("Your choice")
        s.send_terminal_keys("q\r")
        self.assertEqual(s.wait_exit(), 0)

    def board_at(self, root):
        return harness.Board(root, nodes=4)


class RealDoorTest(HostCase):
    """The host around TALLIX: what a sysop sees with two nodes on one board."""

    def setUp(self):
        super().setUp()
        self.tallix = self.require("tallix")
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "w") as f:
            f.write("0\n3\n3\n10\n")
        for name in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"):
            open(os.path.join(self.doordir, name), "wb").close()

    def sysop_on(self, node, name, number):
        s = self.host("--node", str(node), "--name", name, "--number", str(number),
                      "--level", "95", door=self.tallix)
        s.wait_for_text("[Hit a key]")
        return s

    def test_two_nodes_see_each_other(self):
        one = self.sysop_on(1, "Ann Sysop", 2)
        two = self.sysop_on(2, "Bob Sysop", 3)
        one.type(CTRL_U)
        one.wait_for_text("Node  2: Bob Sysop running TALLIX locally")
        two.type(CTRL_U)
        two.wait_for_text("Node  1: Ann Sysop running TALLIX locally")

    def test_a_node_message_reaches_the_other_node(self):
        one = self.sysop_on(1, "Ann Sysop", 2)
        two = self.sysop_on(2, "Bob Sysop", 3)
        one.type(CTRL_P)
        one.wait_for_text("Number of node to send message to")
        one.type("2")                  # a node number that no digit can lengthen is taken at once
        one.wait_for_text("Message:")
        one.type("Lunch at noon?\r")
        board = self.board()
        deadline = time.monotonic() + 10
        while not board.nodes()[1].flags & harness.FLAG_NODEMSG and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(board.nodes()[1].flags & harness.FLAG_NODEMSG)
        # The host shows it on node 2 when the door returns, and empties the file.
        two.type(" ")
        screen = two.wait_for_text("Lunch at noon?")
        self.assertIn("Node  1: Ann Sysop sent you a message:", screen)
        self.assertEqual(two.wait_exit(), 0)
        self.assertEqual(os.path.getsize(board.node_msg_path(2)), 0)
        self.assertFalse(board.nodes()[1].flags & harness.FLAG_NODEMSG)

    def test_hangup_ends_the_door_with_exit_code_0(self):
        s = self.sysop_on(1, "Ann Sysop", 2)
        start = time.monotonic()
        s.hangup()
        self.assertEqual(s.wait_exit(timeout=5), 0)
        # Ended by the hangup, not by the host's kill 10 s later (that would be 137) nor by a
        # lock wait's 60 s limit.
        self.assertLess(time.monotonic() - start, 5.0)
        self.assertEqual(self.board().nodes()[0].state, 0)


if __name__ == "__main__":
    unittest.main()
