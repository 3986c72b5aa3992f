"""Short messages between nodes: appends from many processes while the receiver reads and
empties, and the poll of a door's own node record."""

import os
import re
import subprocess
import time
import unittest

from harness import DoorTestCase, NodeRecord, read_nodes, write_nodes

APPENDERS, MESSAGES = 8, 500


def payload(ident, seq):
    """What nodeworker sends as message `seq` of sender `ident`."""
    length = (ident * 37 + seq * 11) % 60
    text = "".join(chr(ord("a") + (ident + seq + i) % 26) for i in range(length))
    return "%d:%d:%s\n" % (ident, seq, text)


class ConcurrentMessages(DoorTestCase):
    def run_senders_and_reader(self, user):
        worker = self.require("nodeworker")
        board = self.make_board(nodes=2)
        write_nodes(board.nodedab, [NodeRecord(state=3, nodeuser=1),
                                    NodeRecord(state=3, nodeuser=5, activity=4)])
        stop = os.path.join(self.tmp, "stop")
        shown = os.path.join(self.tmp, "shown")
        extra = [str(user)] if user else []
        reader = self.spawn([worker, "read", board.data, board.ctl, "2", stop, shown] + extra,
                            stdout=subprocess.PIPE, text=True)
        senders = [self.spawn([worker, "append", board.data, board.ctl, "2", str(i),
                               str(MESSAGES)] + extra, stdout=subprocess.PIPE, text=True)
                   for i in range(APPENDERS)]
        # A collision notice (the kit's file was busy for many tries, then opened) is no
        # failure: the checks below find each of those messages where it belongs.
        for p in senders:
            out = p.communicate(timeout=240)[0].strip()
            self.assertEqual(p.returncode, 0)
            self.assertRegex(out, r"^errors=0 collisions=\d+$")
        with open(stop, "w"):
            pass
        out = reader.communicate(timeout=240)[0].strip()
        self.assertEqual(reader.returncode, 0)
        self.assertRegex(out, r"^reads=\d+ errors=0 collisions=\d+$")
        self.assertGreater(int(re.match(r"reads=(\d+)", out).group(1)), 1)

        with open(shown, "rb") as f:
            text = f.read().decode("ascii")
        got = text.split("\n")
        self.assertEqual(got[-1], "")
        messages = [m + "\n" for m in got[:-1]]
        self.assertEqual(len(messages), APPENDERS * MESSAGES)
        self.assertEqual(sorted(messages),
                         sorted(payload(i, s) for i in range(APPENDERS) for s in range(MESSAGES)))
        # Each sender's messages arrive in the order it sent them.
        for i in range(APPENDERS):
            mine = [m for m in messages if m.startswith("%d:" % i)]
            self.assertEqual(mine, [payload(i, s) for s in range(MESSAGES)])
        # Nothing was left behind, and nothing waits unannounced.
        path = board.user_msg_path(user) if user else board.node_msg_path(2)
        self.assertEqual(os.path.getsize(path), 0)
        self.assertEqual(read_nodes(board.nodedab)[1].flags & 0x0808, 0)

    def test_node_messages_read_exactly_once(self):
        self.run_senders_and_reader(user=0)

    def test_user_messages_read_exactly_once(self):
        # The reader reads only when the flag is up: a message that arrived while the flag was
        # being lowered would stay in the file unannounced and fail the last checks.
        self.run_senders_and_reader(user=5)


class PollNode(DoorTestCase):
    def test_messages_shown_then_the_interrupt_ends_the_door(self):
        probe = self.require("kitprobe")
        worker = self.require("nodeworker")
        board = self.make_board(nodes=2, users=("Sysop Sam", "Ann Able"))
        write_nodes(board.nodedab, [NodeRecord(state=3, nodeuser=2, activity=8),
                                    NodeRecord(state=3, nodeuser=1)])
        nodedir, _ = board.make_node(1, callername="Ann Able", callerno=2, nodecount=2)
        s = self.start([probe, os.path.relpath(nodedir, self.doordir) + "/", "poll"],
                       cwd=self.doordir)
        s.wait_for_text("POLLING")
        subprocess.run([worker, "append", board.data, board.ctl, "1", "1", "1"], check=True,
                       capture_output=True, timeout=60)
        s.wait_for_text("1:0:")
        self.assertFalse(read_nodes(board.nodedab)[0].flags & 0x0800)
        with open(board.user_msg_path(2), "wb") as f:
            f.write(b"\x01r\x01hfor Ann\r\n")
        board.set_node(1, flags=0x0008 | 0x0004)   # a user message and the interrupt at once
        self.assertEqual(s.wait_exit(timeout=10), 0)
        screen = s.screen()
        self.assertIn("for Ann", screen)
        self.assertEqual(screen.attr_of("for Ann"), 0x0C)
        self.assertNotIn("DONE", screen)
        self.assertEqual(os.path.getsize(board.user_msg_path(2)), 0)
        self.assertEqual(read_nodes(board.nodedab)[0].flags, 0x0004)


if __name__ == "__main__":
    unittest.main()
