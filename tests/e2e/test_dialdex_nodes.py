"""Dialdex on several nodes at once against one DIALDEX.DAT, and runs killed while saving."""

import os
import random
import shutil
import signal
import subprocess
import time
import unittest

from harness import Board
from harness.session import program
from dialdexlistfiles import (BUILTIN, MENU, DialdexListCase, Damaged, board, file_bytes,
                              read, read_boards, write)

OTHER = board("2125550111", "Other BBS", 2400, "v22", "Someone Else")


def add_keys(phone, name):
    return "ay" + phone + "\r" + name + "\r2400\rv32\r" + "n" + "y"


class TwoNodes(DialdexListCase):
    """The host copies each node's XTRN.DAT into the door's directory before it starts Dialdex
    there, so every node works on the same DIALDEX.DAT."""

    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "BBS")
        os.makedirs(self.root)
        self.bbs = Board(self.root, nodes=2)
        self.door = os.path.join(self.root, "DIALDEX")
        os.makedirs(self.door)
        self.xtrn = {}
        for n, name in ((1, "Ann Reader"), (2, "Bob Writer")):
            nodedir, _ = self.bbs.make_node(n, callername=name, callerno=n + 1)
            self.xtrn[n] = os.path.join(nodedir, "XTRN.DAT")

    def start_node(self, n):
        shutil.copyfile(self.xtrn[n], os.path.join(self.door, "XTRN.DAT"))
        s = self.start_door("dialdex", cwd=self.door)
        s.wait_for_text(MENU)
        return s

    def finish(self, s, keys, done):
        s.type(keys)
        s.wait_for_text(done)
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")

    def test_each_adds_a_board_and_they_quit_in_either_order(self):
        for first in (1, 2):
            with self.subTest(first_to_quit=first):
                write(os.path.join(self.door, "DIALDEX.DAT"), BUILTIN)
                runs = {n: self.start_node(n) for n in (1, 2)}
                self.finish(runs[1], add_keys("5551110001", "From node one"), "add this board")
                self.finish(runs[2], add_keys("5552220002", "From node two"), "add this board")
                for n in (first, 3 - first):
                    self.quit(runs[n])
                    runs[n].close()
                boards = self.boards_in(self.door)
                added = ["5551110001", "5552220002"]
                if first == 2:
                    added.reverse()  # each save appends what the file does not hold yet
                self.assertEqual([b["phone"] for b in boards], ["3025550198"] + added)
                self.assertEqual({b["filedby"] for b in boards[1:]}, {"Ann Reader", "Bob Writer"})

    def test_a_delete_and_a_sort_meet_an_add(self):
        write(os.path.join(self.door, "DIALDEX.DAT"), BUILTIN[:-3] + b"T\r\n" + file_bytes([OTHER]))
        one, two = self.start_node(1), self.start_node(2)
        self.finish(two, add_keys("1115550000", "Added on two"), "add this board")
        self.quit(two)
        # Node one still shows the list as it read it; its delete and its sort are applied to
        # the file as node two left it.
        one.type("dy2125550111\r")
        one.wait_for_text("You didn't create that entry.")
        one.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        self.finish(one, "sfa", "Done!")
        self.quit(one)
        self.assertEqual([b["phone"] for b in self.boards_in(self.door)],
                         ["1115550000", "2125550111", "3025550198"])

    def test_a_run_that_changes_nothing_leaves_the_other_runs_save(self):
        write(os.path.join(self.door, "DIALDEX.DAT"), BUILTIN)
        one, two = self.start_node(1), self.start_node(2)
        self.finish(one, add_keys("5551110001", "From node one"), "add this board")
        self.quit(one)
        saved = read(os.path.join(self.door, "DIALDEX.DAT"))
        two.type("l")
        two.wait_for_text("302-555-0198")
        self.quit(two)
        self.assertEqual(read(os.path.join(self.door, "DIALDEX.DAT")), saved)


class SavingAtOnce(DialdexListCase):
    def test_runs_saving_at_the_same_time_keep_every_board(self):
        saver = self.require("dialdexlist_saver")
        door = os.path.join(self.tmp, "DOORDIR")
        os.makedirs(door)
        subprocess.run([saver, "seed", "2000"], cwd=door, check=True, timeout=60)
        added = []
        for round_ in range(5):
            phones = ["6%03d%06d" % (round_, n) for n in range(8)]
            runs = [self.spawn([saver, "add", p], cwd=door, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL) for p in phones]
            self.assertEqual([r.wait(timeout=60) for r in runs], [0] * len(runs))
            added += phones
            listed = [b["phone"] for b in read_boards(read(os.path.join(door, "DIALDEX.DAT")))]
            self.assertEqual(len(listed), 2000 + len(added))
            self.assertEqual(sorted(listed[2000:]), sorted(added))


class KilledWhileSaving(DialdexListCase):
    RUNS = 100

    def test_sigkill_at_random_instants_leaves_a_whole_list(self):
        saver = self.require("dialdexlist_saver")
        door = os.path.join(self.tmp, "DOORDIR")
        os.makedirs(door)
        subprocess.run([saver, "seed", "4000"], cwd=door, check=True, timeout=60)
        path = os.path.join(door, "DIALDEX.DAT")
        before = read(path)
        phones = [b["phone"] for b in read_boards(before)]

        def run(phone):
            return self.spawn([saver, "add", phone], cwd=door, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        start = time.monotonic()
        self.assertEqual(run("7000000000").wait(timeout=60), 0)
        duration = time.monotonic() - start
        phones.append("7000000000")

        rng = random.Random(5)
        finished = torn = 0
        for i in range(self.RUNS):
            phone = "8%09d" % i
            p = run(phone)
            time.sleep(rng.uniform(0, duration * 1.2))
            p.send_signal(signal.SIGKILL)
            code = p.wait(timeout=60)
            try:
                now = [b["phone"] for b in read_boards(read(path))]
            except Damaged as e:
                self.fail("run %d left a damaged list: %s" % (i, e))
            if now == phones + [phone]:
                phones = now
                finished += code == 0
            else:
                self.assertEqual(now, phones, "run %d" % i)
            if os.path.exists(os.path.join(door, "DIALDEX.TMP")):
                torn += 1
        # Both outcomes must have happened for the test to mean something.
        self.assertGreater(len(phones), 4002, "no killed run got its board saved")
        self.assertLess(len(phones), 4001 + self.RUNS, "no run was killed before its save")
        print("\n%d killed runs: %d had saved their board; a temporary file was left after %d"
              % (self.RUNS, len(phones) - 4001, torn))


if __name__ == "__main__":
    unittest.main()
