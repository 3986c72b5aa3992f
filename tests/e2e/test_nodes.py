"""NODE.DAB shared by several nodes: locked flag changes from real processes, and the node list
as a caller sees it."""

import os
import subprocess
import unittest

from harness import DoorTestCase, NodeRecord, read_nodes, write_nodes


class FlagChanges(DoorTestCase):
    def test_eight_nodes_change_one_record_and_lose_nothing(self):
        worker = self.require("nodeworker")
        board = self.make_board(nodes=3)
        # Bits 0x0400 and 0x1000-0x8000 and detail2 are carried through every change.
        keep = NodeRecord(state=3, errcount=2, activity=11, nodeuser=7, rate=2400, flags=0x0400,
                          detail=750, detail2=0xCAFEF00D)
        write_nodes(board.nodedab, [NodeRecord(), NodeRecord(), keep])
        bits = [0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080]
        procs = [self.spawn([worker, "flags", board.ctl, "3", hex(bit), "1000"],
                            stdout=subprocess.PIPE, text=True) for bit in bits]
        outputs = [p.communicate(timeout=240)[0].strip() for p in procs]
        for bit, p, out in zip(bits, procs, outputs):
            with self.subTest(bit=bit):
                self.assertEqual(p.returncode, 0)
                self.assertEqual(out, "lost=0 errors=0")
        final = read_nodes(board.nodedab)[2]
        # Every process left its bit set as its last change: all eight are there.
        self.assertEqual(final.flags, 0x0400 | 0x00FF)
        for field in ("state", "errcount", "activity", "nodeuser", "rate", "detail", "detail2"):
            self.assertEqual(getattr(final, field), getattr(keep, field), field)
        self.assertEqual(read_nodes(board.nodedab)[:2], [NodeRecord(), NodeRecord()])


class NodeList(DoorTestCase):
    def start_probe(self, board, command, **fields):
        nodedir, _ = board.make_node(1, **fields)
        probe = self.require("kitprobe")
        s = self.start([probe, os.path.relpath(nodedir, self.doordir) + "/", command],
                       cwd=self.doordir)
        return s

    def board_with_nodes(self, records):
        board = self.make_board(nodes=len(records), users=("Sysop Sam", "Ann Able", "Bob Baker"))
        write_nodes(board.nodedab, records)
        return board

    def test_list_with_this_node(self):
        board = self.board_with_nodes([NodeRecord(state=3, nodeuser=2, activity=8, detail=1),
                                       NodeRecord(state=3, nodeuser=3, activity=11, detail=810,
                                                  rate=2400, flags=0x0008),
                                       NodeRecord(state=4, nodeuser=1),
                                       NodeRecord(state=2, rate=0)])
        s = self.start_probe(board, "list", callername="Ann Able", callerno=2, seclevel=20)
        screen = s.wait_for_text("DONE")
        self.assertIn("Node  1: Ann Able running TALLIX locally", screen)
        self.assertIn("Node  2: Bob Baker downloading at 2400bps ETA 01:30 pm (M)", screen)
        self.assertNotIn("Node  3", screen)
        self.assertNotIn("Node  4", screen)
        self.assertIn("COUNT 1", screen)
        # Colours: the number bright white, the name bright green, the rest green.
        self.assertEqual(screen.attr_of("Node  2:"), 0x0F)
        self.assertEqual(screen.attr_of("Bob Baker"), 0x0A)
        self.assertEqual(screen.attr_of("downloading"), 0x02)

    def test_sysop_sees_hidden_nodes_and_errors(self):
        board = self.board_with_nodes([NodeRecord(state=3, nodeuser=1),
                                       NodeRecord(state=4, nodeuser=3, errcount=2, flags=0x0001)])
        s = self.start_probe(board, "list", callername="Sysop Sam", callerno=1, seclevel=95)
        screen = s.wait_for_text("DONE")
        self.assertIn("Node  2: Bob Baker at main menu locally [AQ] 2 errors", screen)
        self.assertEqual(screen.attr_of("2 errors"), 0x8C)
        self.assertIn("COUNT 1", screen)

    def test_only_this_node(self):
        board = self.board_with_nodes([NodeRecord(state=3, nodeuser=2), NodeRecord()])
        s = self.start_probe(board, "list", callername="Ann Able", callerno=2)
        screen = s.wait_for_text("DONE")
        self.assertIn("Node  1: Ann Able at main menu locally", screen)
        self.assertIn("No other active nodes.", screen)
        self.assertIn("COUNT 0", screen)


if __name__ == "__main__":
    unittest.main()
