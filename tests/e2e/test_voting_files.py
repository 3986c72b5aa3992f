"""The voting files under several nodes at once and under runs killed at any instant.

Real processes (tests/drivers/votingnode) use the voting store as TALLIX and FORMIX do; the files
are then read with an independent reader (votingcheck) and compared with what the processes
logged they did.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import votingcheck
from harness import DoorTestCase, program, start_helper

ENTER_KEY = "\r"


def parse_log(path):
    """The committed changes in order, and the one begun but not committed (or None)."""
    done, pending = [], None
    if not os.path.exists(path):
        return done, pending
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "I":
                pending = parts[1:]
            else:
                assert pending == parts[1:-1], "log out of order: %r after %r" % (parts, pending)
                done.append((parts[1:-1], parts[-1]))
                pending = None
    return done, pending


class Model:
    """What the files must hold: each application's votes in the order they were recorded."""

    def __init__(self, yesneeded, noneeded):
        self.needed = {"Y": yesneeded, "N": noneeded}
        self.apps = {}  # handle -> [(voter, side)], insertion order = slot order

    def copy(self):
        m = Model(self.needed["Y"], self.needed["N"])
        m.apps = {h: list(v) for h, v in self.apps.items()}
        return m

    def outcome(self, what):
        """What a change does to this model: R, D, G or O."""
        if what[0] == "A":
            return "R"
        handle, side = what[1], what[2]
        if handle not in self.apps:
            return "G"
        count = sum(1 for _, s in self.apps[handle] if s == side) + 1
        if count == self.needed[side]:
            return "D"
        return "R" if count < self.needed[side] else "O"

    def apply(self, what, outcome):
        if what[0] == "A":
            assert what[1] not in self.apps, "appended twice: " + what[1]
            self.apps[what[1]] = []
        elif outcome == "R":
            self.apps[what[1]].append((int(what[3]), what[2]))
        elif outcome == "D":
            del self.apps[what[1]]

    def mismatch(self, apps):
        """Why the files differ from this model, or None when they hold exactly it."""
        handles = [a["handle"] for a in apps]
        if handles != list(self.apps):
            return "applications %r, expected %r" % (handles, list(self.apps))
        for a in apps:
            votes = self.apps[a["handle"]]
            yes = [v for v, s in votes if s == "Y"]
            no = [v for v, s in votes if s == "N"]
            if (a["yesvotes"], a["novotes"]) != (len(yes), len(no)):
                return "%s counts %d/%d, expected %d/%d" % (
                    a["handle"], a["yesvotes"], a["novotes"], len(yes), len(no))
            if a["yes"] != yes + [0] * (20 - len(yes)) or a["no"] != no + [0] * (20 - len(no)):
                return "%s voters %r %r, expected %r %r" % (a["handle"], a["yes"], a["no"], yes, no)
            last = ["Voter %d %s" % (v, "yes" if s == "Y" else "no") for v, s in votes[-5:]]
            used = [t for t, u in zip(a["texts"], a["used"]) if u]
            if used != last:
                return "%s comments %r, expected %r" % (a["handle"], used, last)
        return None


class VotingFilesTest(unittest.TestCase):
    def setUp(self):
        self.driver = program("votingnode")
        self.tmp = tempfile.mkdtemp(prefix="vf-")
        self.dir = os.path.join(self.tmp, "DOOR")
        os.mkdir(self.dir)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def start(self, *args):
        return start_helper(self, [self.driver] + list(args), stderr=subprocess.PIPE)

    def run_driver(self, *args, env=None):
        return subprocess.run([self.driver] + [str(a) for a in args], capture_output=True,
                              text=True, check=True, timeout=120, env=env).stdout

    def assertInvariants(self):
        self.assertEqual(votingcheck.invariant_faults(self.dir), [])

    def test_four_voters_and_two_appliers_at_once(self):
        for rep in range(3):
            with self.subTest(rep=rep):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                self.run_driver("seed", self.dir, 12)  # thresholds 3 and 3
                logs = {name: os.path.join(self.tmp, "%s-%d.log" % (name, rep))
                        for name in ("v1", "v2", "v3", "v4", "a1", "a2")}
                voters = [self.start("vote", self.dir, n, logs["v%d" % n]) for n in (1, 2, 3, 4)]
                appliers = [self.start("apply", self.dir, "P%d_" % n, 25, logs["a%d" % n])
                            for n in (1, 2)]
                for p in appliers:
                    self.assertEqual(p.wait(timeout=120), 0, p.stderr.read())
                self.write("STOP", b"")
                for p in voters:
                    self.assertEqual(p.wait(timeout=120), 0, p.stderr.read())
                os.remove(os.path.join(self.dir, "STOP"))
                self.assertInvariants()
                self.check_accounts(logs.values(), seeded=12, appended=50)

    def check_accounts(self, logpaths, seeded, appended):
        changes = []
        for path in logpaths:
            done, pending = parse_log(path)
            self.assertIsNone(pending, path)
            changes.extend(done)
        added = ["Seed%d" % i for i in range(seeded)]
        added += [w[1] for w, _ in changes if w[0] == "A"]
        self.assertEqual(len(set(added)), seeded + appended)
        votes = {h: [] for h in added}
        for what, outcome in changes:
            if what[0] == "V":
                votes[what[1]].append((int(what[3]), what[2], outcome))
        apps = {a["handle"]: a for a in votingcheck.read_applications(self.dir)}
        for handle, cast in votes.items():
            voters = [v for v, _, _ in cast]
            self.assertEqual(len(voters), len(set(voters)), "%s: a voter voted twice" % handle)
            decisions = [(v, s) for v, s, o in cast if o == "D"]
            recorded = {s: sorted(v for v, side, o in cast if o == "R" and side == s) for s in "YN"}
            if handle in apps:
                a = apps[handle]
                self.assertEqual(decisions, [], handle)
                self.assertEqual(sorted(v for v in a["yes"] if v), recorded["Y"], handle)
                self.assertEqual(sorted(v for v in a["no"] if v), recorded["N"], handle)
                self.assertEqual((a["yesvotes"], a["novotes"]), (len(recorded["Y"]), len(recorded["N"])))
                self.assertEqual(sum(a["used"]), min(5, len(recorded["Y"]) + len(recorded["N"])))
            else:
                # Gone only by a decision, taken once, after exactly threshold - 1 recorded votes.
                self.assertEqual(len(decisions), 1, "%s lost: %r" % (handle, cast))
                self.assertEqual(len(recorded[decisions[0][1]]), 2, "%s: %r" % (handle, cast))

    def test_runs_killed_at_random_instants(self):
        rng = random.Random(int(os.environ.get("VOTING_CRASH_SEED", "4")))
        runs = int(os.environ.get("VOTING_CRASH_RUNS", "200"))
        self.write("CONFIG.DAT", b"0\r\n2\r\n2\r\n10\r\n")
        for name in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"):
            self.write(name, b"")
        model = Model(2, 2)
        unfinished = 0  # runs that left a journal or temporary files for the next one
        inflight = {"A": 0, "V": 0, "D": 0}
        for run in range(runs):
            log = os.path.join(self.tmp, "run%d.log" % run)
            p = self.start("mixed", self.dir, run + 1, log)
            time.sleep(rng.uniform(0.002, 0.06))
            p.send_signal(signal.SIGKILL)
            p.wait()
            if any(os.path.exists(os.path.join(self.dir, n)) for n in votingcheck.LEFTOVERS):
                unfinished += 1
            self.run_driver("recover", self.dir)  # the next run
            faults = votingcheck.invariant_faults(self.dir)
            self.assertEqual(faults, [], "after run %d" % run)
            done, pending = parse_log(log)
            for what, outcome in done:
                self.assertEqual(outcome, model.outcome(what), "run %d: %r" % (run, what))
                model.apply(what, outcome)
            apps = votingcheck.read_applications(self.dir)
            candidates = [model]
            if pending:
                inflight[pending[0]] += 1
                if model.outcome(pending) == "D":
                    inflight["D"] += 1
                after = model.copy()
                after.apply(pending, after.outcome(pending))
                candidates.append(after)
            reasons = [m.mismatch(apps) for m in candidates]
            self.assertIn(None, reasons, "run %d, killed during %r: %r" % (run, pending, reasons))
            model = candidates[reasons.index(None)]
        print("\n%d killed runs: %d left unfinished changes for the next run; "
              "killed inside %d appends and %d votes (%d of them decisions)"
              % (runs, unfinished, inflight["A"], inflight["V"], inflight["D"]))

    def test_stepping_through_applications_keeps_one_in_memory(self):
        peaks = {}
        for n in (100, 1000, 10000):
            self.run_driver("seed", self.dir, n)
            # A sanitizer build would otherwise hold on to freed memory for reuse checks.
            env = dict(os.environ, ASAN_OPTIONS="quarantine_size_mb=0")
            count, kb = map(int, self.run_driver("step", self.dir, env=env).split())
            self.assertEqual(count, n)
            peaks[n] = kb
        # 100 times the applications (30 MB on file) may not cost more than a little noise.
        self.assertLess(peaks[10000] - peaks[100], 512, peaks)


class RealDoorsAtOnce(DoorTestCase):
    """TALLIX members on four nodes voting on the same applications while FORMIX stores new
    ones on two more, through the real programs; then the files, the votes the screens
    showed and the sysop's messages must agree."""

    VOTERS = (2, 3, 4, 5)
    APPLIERS = (6, 7)

    def setUp(self):
        super().setUp()
        self.driver = self.require("votingnode")
        os.environ.pop("QTRXNODE", None)
        self.board = self.make_board(nodes=6, users=("Sysop",))

    def side(self, handle, voter):
        return "y" if (sum(map(ord, handle)) + voter) % 3 else "n"

    def vote_all(self, node, voter, log):
        nodedir, _ = self.board.make_node(node, callername="Voter %d" % voter,
                                          callerno=voter, seclevel=50)
        s = self.start_door("tallix", nodedir)
        ended = lambda: not s.running()
        while True:
            sc = s.wait_for(lambda sc: "Examine application" in sc.text or ended(),
                            timeout=60, what="a form or the end")
            if "Examine application" not in sc.text:
                break
            handle = sc.line(2)[12:35].strip()
            s.type(" ")
            s.wait_for_text("Choice :", timeout=30)
            side = self.side(handle, voter)
            s.type(side)
            outcome = "silent"  # the count reached the threshold: decided, nothing asked
            while True:
                marks = ["decided on another node", "ERROR #", "Examine application"]
                if outcome != "asked":
                    marks.append("leave a comment")
                sc = s.wait_for(lambda sc: any(t in sc.text for t in marks) or ended(),
                                timeout=30, what="what the vote led to")
                if "decided on another node" in sc.text:
                    outcome = "gone"
                    s.type(" ")
                    s.wait_gone("decided on another node", timeout=30)
                elif "ERROR #" in sc.text:
                    outcome = "error"
                    s.type(" ")
                    s.wait_gone("ERROR #", timeout=30)
                elif "leave a comment" in sc.text and outcome != "asked":
                    outcome = "asked"
                    s.type("y")
                    s.wait_for_text("Comment:", timeout=30)
                    s.type("from %d%s" % (voter, ENTER_KEY))
                    continue  # stored now, unless it meets another node's decision
                break
            log.append((voter, handle, side, outcome))
        self.assertEqual(s.wait_exit(timeout=30), 0)
        s.close()

    def apply_twice(self, node, user, rep, log):
        for run in range(2):
            handle = "New %d-%d-%d" % (rep, user, run)
            nodedir, _ = self.board.make_node(node, callername=handle, callerno=user,
                                              seclevel=10)
            s = self.start_door("formix", nodedir)
            s.wait_for(lambda sc: sc.cursor == (12, 3), timeout=60, what="the city field")
            s.type(ENTER_KEY.join([handle + " town"] + [""] * 15) + ENTER_KEY + "n")
            s.wait_for_text("[Hit a key]", timeout=30)
            s.type(" ")
            s.wait_for_text("Application stored.", timeout=60)
            self.assertEqual(s.wait_exit(timeout=30), 0)
            s.close()
            log.append(handle)

    def test_four_voters_and_two_appliers_on_the_real_doors(self):
        from concurrent.futures import ThreadPoolExecutor
        with open(os.path.join(self.doordir, "FINISH.TXT"), "wb") as f:
            f.write(b"Application stored.\r\n")
        for rep in range(2):
            with self.subTest(rep=rep):
                for name in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT", "CONFIG.DAT"):
                    path = os.path.join(self.doordir, name)
                    if os.path.exists(path):
                        os.remove(path)
                msgs = self.board.user_msg_path(1)
                if os.path.exists(msgs):
                    os.remove(msgs)
                subprocess.run([self.driver, "seed", self.doordir, "6"], check=True, timeout=60)  # thresholds 3 and 3
                votes, applied = [], []
                with ThreadPoolExecutor(max_workers=6) as pool:
                    jobs = [pool.submit(self.vote_all, n + 1, v, votes)
                            for n, v in enumerate(self.VOTERS)]
                    jobs += [pool.submit(self.apply_twice, n + 5, u, rep, applied)
                             for n, u in enumerate(self.APPLIERS)]
                    for job in jobs:
                        job.result()
                self.check(votes, applied)

    def test_tallix_killed_while_it_stores_a_vote_or_a_decision(self):
        rng = random.Random(7)
        for run in range(24):
            deciding = run % 2 == 0
            with self.subTest(run=run, deciding=deciding):
                subprocess.run([self.driver, "seed", self.doordir, "4"], check=True, timeout=60)
                needed = b"1" if deciding else b"3"
                with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
                    f.write(b"4\r\n" + needed + b"\r\n" + needed + b"\r\n10\r\n")
                nodedir, _ = self.board.make_node(1, callername="Voter 2", callerno=2,
                                                  seclevel=50)
                s = self.start_door("tallix", nodedir)
                s.wait_for_text("Examine application", timeout=30)
                s.type(" ")
                s.wait_for_text("Choice :", timeout=30)
                if deciding:
                    s.type("y")
                else:
                    s.type("y")
                    s.wait_for_text("leave a comment", timeout=30)
                    s.type("n")
                time.sleep(rng.uniform(0, 0.08))  # the key takes a few ms to arrive
                try:
                    os.kill(s.door_pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                s.wait_exit(timeout=30)
                s.close()
                subprocess.run([self.driver, "recover", self.doordir], check=True,
                               timeout=60)  # the next run
                self.assertEqual(votingcheck.invariant_faults(self.doordir), [])
                apps = votingcheck.read_applications(self.doordir)
                handles = [a["handle"] for a in apps]
                first = apps[0]
                if deciding and handles == ["Seed1", "Seed2", "Seed3"]:
                    continue  # the decision was durable
                self.assertEqual(handles, ["Seed0", "Seed1", "Seed2", "Seed3"])
                if first["yesvotes"] == 0 or deciding:
                    self.assertEqual((first["yesvotes"], first["yes"][0]), (0, 0))
                else:
                    self.assertEqual((first["yesvotes"], first["yes"][:2]), (1, [2, 0]))
                for a in apps[1:]:
                    self.assertEqual((a["yesvotes"], a["novotes"], a["yes"][0]), (0, 0, 0))

    def check(self, votes, applied):
        self.assertEqual(votingcheck.invariant_faults(self.doordir), [])
        apps = {a["handle"]: a for a in votingcheck.read_applications(self.doordir)}
        msgs = self.board.user_msg_path(1)
        text = ""
        if os.path.exists(msgs):
            with open(msgs, "rb") as f:
                text = re.sub("\x01.", "", f.read().decode("cp437"))
        decided = re.findall(r"([^\r\n]+) has been voted (?:in|out)!", text)
        self.assertEqual(len(decided), len(set(decided)), "a decision told twice")
        self.assertEqual(text.count("Votes : Yes - "), len(decided))
        everyone = ["Seed%d" % i for i in range(6)] + applied
        for handle in everyone:
            self.assertTrue((handle in apps) != (handle in decided),
                            "%s: on file %s, decided %s" % (handle, handle in apps, handle in decided))
        self.assertEqual(sorted(apps), sorted(h for h in everyone if h not in decided))
        for voter, handle, side, outcome in votes:
            if outcome in ("silent", "gone"):
                self.assertIn(handle, decided, (voter, handle, outcome))
            if outcome == "asked" and handle in apps:
                listed = apps[handle]["yes" if side == "y" else "no"]
                self.assertIn(voter, listed, (voter, handle, side))
        for handle, a in apps.items():
            asked = {(v, s) for v, h, s, o in votes if h == handle and o == "asked"}
            yes = sorted(v for v in a["yes"] if v)
            no = sorted(v for v in a["no"] if v)
            self.assertEqual(yes, sorted(v for v, s in asked if s == "y"), handle)
            self.assertEqual(no, sorted(v for v, s in asked if s == "n"), handle)
            self.assertEqual((a["yesvotes"], a["novotes"]), (len(yes), len(no)), handle)


if __name__ == "__main__":
    unittest.main()
