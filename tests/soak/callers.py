"""Scripted callers: one thread per node, each a caller who runs the doors one after another,
types what a caller types and notes in the ledger what the screens confirmed. A run may be
ended on purpose (SIGKILL, a hangup, SIGTERM from the host) at a random prompt; what that run
had in hand is then noted as uncertain, never as confirmed.

At the human pace a caller reads each screen for a second or more and types 5 to 20 keys a
second, so a board of N callers carries the load N people make; the quick pace answers at once,
to put many runs through a short soak."""

import json
import os
import random
import re
import shutil
import signal
import threading
import time

import checker
from board import APPLICANT_BASE, SHARED_DIALDEX_FILES, YESNEEDED
from doorhost.board import RegionLock
from ptyrun import DoorRun, Gone, Timeout

HANDLE = re.compile(r"Appl \d+-\d+")
PAUSE = "[Hit a key]"
KIT_PROGRAMS = {"tallix": 1, "formix": 2, "dialdex": 3}
NEXT_SCREEN = ("Examine application", "[Hit a key]")
# Answers typed into the form; each is distinct so its echo marks the field as taken.
FORM_FIELDS = ("city", "area", "group", "uref1", "uref2", "bref1", "bref2", "where", "often",
               "computer", "modem", "disk", "game1", "game2", "util1", "util2")
AREA = 1  # the area code field takes at most 3 characters


class Faulted(Exception):
    pass


class Pace:
    """How a caller answers: `think` is the time taken to read a screen or think (seconds, a
    range), `keygap` the time between typed keys (None: a whole answer at once)."""

    def __init__(self, think, keygap):
        self.think, self.keygap = think, keygap


PACES = {"quick": Pace((0.0, 0.4), None), "human": Pace((1.0, 3.0), (0.05, 0.2))}


class Ledger:
    """Everything the callers saw, as JSON lines; the checker reads nothing else of theirs."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.file = open(path, "w")

    def note(self, **event):
        event.setdefault("at", round(time.monotonic(), 3))
        with self.lock:
            self.file.write(json.dumps(event) + "\n")
            self.file.flush()

    def close(self):
        self.file.close()


class Run:
    """One door run with its fault plan: at step `at` of the session the fault is injected."""

    def __init__(self, caller, program, argv, cwd, fault=None, env=None, waitlog=None):
        self.caller, self.program = caller, program
        self.fault = fault            # None, or (kind, step)
        self.injected = None
        self.steps = 0
        self.waitlog = waitlog        # this run's waits for other nodes, one line each
        self.door = DoorRun(argv, cwd, env=env)

    def step(self):
        """Called after keys that lead somewhere: the moment a planned fault strikes."""
        self.steps += 1
        if self.fault and self.steps == self.fault[1]:
            kind = self.fault[0]
            time.sleep(self.caller.rng.choice((0, 0, 0.002, 0.01, 0.05)))
            if kind == "kill":
                self.door.signal(signal.SIGKILL)
            elif kind == "term":
                self.door.signal(signal.SIGTERM)
            else:
                self.door.hangup()
            self.injected = kind
            raise Faulted()

    def leave(self):
        """The caller hangs up of their own accord (the soak's time is up)."""
        self.door.hangup()
        self.injected = "hangup"
        raise Faulted()

    def expected_codes(self):
        # A kill that lands just after the door's own normal end finds it already gone.
        return [-signal.SIGKILL, 0] if self.injected == "kill" else [0]

    def waits(self):
        """[what, ms, ended] of each wait this run logged (ended: the wall-clock time)."""
        try:
            with open(self.waitlog) as f:
                lines = f.read().splitlines()
        except (OSError, TypeError):
            return []
        out = []
        for line in lines:
            parts = line.split(" ", 5)
            if len(parts) == 6 and parts[4].lstrip("-").isdigit():
                out.append([parts[5], int(parts[4]), float(parts[0])])
        return out


class LockStopper(threading.Thread):
    """Stops a door (SIGSTOP) for a few seconds at a moment it holds one of the lock files, then
    lets it go on (SIGCONT); notes the window in the ledger. Other nodes meanwhile wait for the
    lock as they would for a hung machine."""

    LOCKS = ("VOTING.LCK", "DIALDEX.LCK")

    def __init__(self, run, seconds, ledger, node):
        super().__init__(name="stopper%d" % node, daemon=True)
        self.run_, self.seconds, self.ledger, self.node = run, seconds, ledger, node
        self.placed = False

    def held(self, pid):
        """The name of the lock file the process holds a write lock on, or None."""
        try:
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            return None
        for fd in fds:
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            name = os.path.basename(target).upper()
            if name in self.LOCKS:
                try:
                    with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                        info = f.read()
                except OSError:
                    continue
                if "WRITE" in info and "lock:" in info:
                    return name
        return None

    def run(self):
        door = self.run_.door
        while not door.eof:
            with door.reaping:  # the pid is this run's while it is not reaped
                if door.code is not None:
                    return
                lock = None
                if self.held(door.pid):
                    door.signal(signal.SIGSTOP)
                    lock = self.held(door.pid)
                    if not lock:
                        door.signal(signal.SIGCONT)
            if lock:
                # Stopped, the run cannot end (no fault is planned for it) until SIGCONT.
                start, wallstart = time.monotonic(), time.time()
                time.sleep(self.seconds)
                door.signal(signal.SIGCONT)
                self.placed = True
                # The wall-clock window too, to hold the wait log's times against.
                self.ledger.note(t="stop", node=self.node, program=self.run_.program,
                                 lock=lock, start=round(start, 3), end=round(time.monotonic(), 3),
                                 wallstart=round(wallstart, 3), wallend=round(time.time(), 3))
                return
            time.sleep(0.001)


class Caller(threading.Thread):
    def __init__(self, soak, ledger, node, role, deadline, seed, faults=0.2, pace="quick",
                 drillevery=8.0, stops=True, env=None):
        super().__init__(name="node%d" % node, daemon=True)
        self.soak, self.ledger, self.node, self.role = soak, ledger, node, role
        self.deadline = deadline
        self.rng = random.Random(seed)
        self.faultrate = faults
        self.pace = PACES[pace]
        self.drillevery = drillevery
        self.drillkinds = ("dialdex", "uservote", "xtrn") + (("stop",) if stops else ())
        self.env = env or {}
        self.seq = 0
        self.number = node           # the node's regular caller is user `node`
        self.name = "Sysop" if node == 1 else "User %d" % node
        self.level = {"sysop": 99, "cosysop": 95, "member": 20 + 10 * (node % 5),
                      "applicant": 15}[role]
        self.boards = []             # phones this caller filed and saw confirmed
        self.lastdrill = time.monotonic() - self.rng.uniform(0, drillevery)
        self.drills = self.rng.randrange(len(self.drillkinds))  # where its round of drills starts
        self.runs = 0
        self.stopnext = None         # seconds to stop the next run for, while it holds a lock
        self.drill_adding = False    # the next Dialdex run adds a board first

    # -- the caller's visit ----------------------------------------------------------------

    def run(self):
        try:
            # Callers come in one by one, not all in the same instant.
            time.sleep(self.rng.uniform(0, 3 * self.pace.think[1]))
            while time.monotonic() < self.deadline:
                action = self.pick()
                try:
                    action()
                except Timeout as e:
                    self.ledger.note(t="script", node=self.node, error="stuck: %s" % e)
                self.collect()
                self.pause()
        except Exception as e:  # a fault of the soak itself must fail the soak, not hang it
            self.ledger.note(t="script", node=self.node, error="%s: %s" % (type(e).__name__, e))

    def pick(self):
        r = self.rng.random()
        if self.role == "applicant":
            return self.formix if r < 0.7 else self.dialdex
        if self.role == "cosysop" and time.monotonic() - self.lastdrill > self.drillevery:
            return self.drill
        return self.tallix if r < 0.6 else self.dialdex

    def pause(self, scale=1.0):
        time.sleep(self.rng.uniform(*self.pace.think) * scale)

    def keys(self, door, text):
        """Types an answer: at the human pace after reading the screen, key by key."""
        if self.pace.keygap is None:
            door.write(text)
            return
        self.pause()
        for ch in text:
            door.write(ch)
            time.sleep(self.rng.uniform(*self.pace.keygap))

    def through_pauses(self, door, *needles, timeout=20.0):
        """expect() that answers the page pauses of a long listing on the way."""
        while True:
            which = door.expect(PAUSE, *needles, timeout=timeout)
            if which:
                return which - 1
            self.keys(door, " ")

    def pasttime(self):
        return time.monotonic() > self.deadline

    def plan_fault(self, maxstep):
        if self.stopnext or self.rng.random() >= self.faultrate:
            return None
        kind = self.rng.choice(("kill", "hangup", "term"))
        return kind, self.rng.randint(1, max(1, maxstep))

    def collect(self):
        data = self.soak.collect_node_messages(self.node)
        if data:
            self.ledger.note(t="delivered", node=self.node, text=data.decode("cp437"))

    def launch(self, program, fault, cwd, argv):
        self.runs += 1
        logdir = os.path.join(self.soak.root, "runs")
        os.makedirs(logdir, exist_ok=True)
        waitlog = os.path.join(logdir, "%d-%03d-%s.waits" % (self.node, self.runs, program))
        env = dict(self.env, DOORS_WAITLOG=waitlog)
        run = Run(self, program, [self.soak.program(program)] + argv, cwd, fault, env, waitlog)
        if self.stopnext:
            run.stopper = LockStopper(run, self.stopnext, self.ledger, self.node)
            run.stopper.start()
            self.stopnext = None
        return run

    def stuck(self, run, error):
        """The script waited in vain for a screen: note it and end the run at once."""
        self.ledger.note(t="script", node=self.node, error="stuck in %s: %s" % (run.program, error))
        run.door.kill()

    def finish(self, run, note_extra=None):
        door = run.door
        stuck = None
        try:
            door.wait(timeout=30)
        except Timeout as e:
            stuck = str(e)
            door.kill()
        logdir = os.path.join(self.soak.root, "runs")
        os.makedirs(logdir, exist_ok=True)
        log = "%d-%03d-%s.out" % (self.node, self.runs, run.program)
        with open(os.path.join(logdir, log), "wb") as f:
            f.write(bytes(door.output))
        event = dict(t="run", node=self.node, program=run.program, code=door.code, log=log,
                     expected=run.expected_codes(), fault=run.injected, cpu=door.cpu,
                     wall=door.wall, started=round(door.started, 3), waits=run.waits(),
                     shown=checker.wait_texts(door.text(0)))
        if stuck:
            event["stuck"] = stuck
        if note_extra:
            event.update(note_extra)
        self.ledger.note(**event)
        return door.code

    # -- paging, from any kit prompt -------------------------------------------------------

    def maybe_page(self, run, prompt):
        """Sometimes a look at the node list (Ctrl-U) or a message to another node (Ctrl-P)
        from the prompt the caller is at; the prompt line comes back afterwards. Returns the
        message sent, still to be confirmed when there is no prompt to see again."""
        door = run.door
        r = self.rng.random()
        if r < 0.12:
            door.write(b"\x15")
            run.step()
            self.through_pauses(door, "Node %2d:" % self.node)
            if prompt:
                self.through_pauses(door, prompt)
            else:
                # Every node is in use, so the list ends with the last one; on a form screen a
                # pause follows it (a page pause may come first) before the form comes back.
                if self.node != self.soak.nodecount:
                    self.through_pauses(door, "Node %2d:" % self.soak.nodecount)
                door.expect("\r\n")
                door.expect(PAUSE)
                self.keys(door, " ")
                door.settle(0.3)
                while PAUSE in door.text():
                    door.expect(PAUSE)
                    self.keys(door, " ")
                    door.settle(0.3)
        elif r < 0.30:
            return self.page(run, prompt)
        return None

    def page(self, run, prompt):
        door = run.door
        self.seq += 1
        ident = "m%d.%d" % (self.node, self.seq)
        count = self.soak.nodecount
        others = [n for n in range(1, count + 1) if n != self.node]
        if self.rng.random() < 0.2:
            targets, key = others, "A"
        else:
            target = self.rng.choice(others)
            # A number that could take another digit needs Enter after it.
            targets, key = [target], str(target) + ("\r" if target * 10 <= count else "")
        door.write(b"\x10")
        run.step()
        self.through_pauses(door, "Quit [")
        self.keys(door, key)
        door.expect("Message:")
        message = dict(t="msg", id=ident, sender=self.node, to=targets)
        self.ledger.note(status="typed", **message)
        self.keys(door, "%s from node %d\r" % (ident, self.node))
        run.step()
        if prompt:
            door.expect(prompt)
            self.ledger.note(status="sent", **message)
            return None
        # On a form screen a pause comes before the form is drawn again.
        door.expect(PAUSE)
        self.keys(door, " ")
        return message

    # -- TALLIX ----------------------------------------------------------------------------

    def tallix(self):
        self.soak.drop_file(self.node, self.name, self.number, self.level)
        self.soak.door_started(self.node, self.number, 1)
        run = self.launch("tallix", self.plan_fault(12), self.soak.doordir,
                         ["../NODE%d/" % self.node])
        state = {"pending": None}
        try:
            self.tallix_session(run, state)
        except (Faulted, Gone):
            pass
        except Timeout as e:
            self.stuck(run, e)
        code = self.finish(run)
        self.soak.door_ended(self.node, self.number)
        vote = state["pending"]
        if vote:
            clean = run.injected is None and code == 0
            self.settle_vote(vote, "confirmed" if clean else "maybe")

    def settle_vote(self, vote, how):
        if how == "confirmed":
            status = "recorded" if vote["asked"] else "deciding"
        else:
            status = "maybe"
        self.ledger.note(t="vote", handle=vote["handle"], voter=self.number, side=vote["side"],
                         comment=vote["comment"], sysop=vote["sysop"], status=status)

    def tallix_session(self, run, state):
        door = run.door
        sysop = self.level >= 90
        while True:
            which = door.expect("Do you wish to leave a comment (Y/n)?", *NEXT_SCREEN)
            vote = state["pending"]
            if which == 0 and vote:
                vote["asked"] = True
                if self.rng.random() < 0.6:
                    self.seq += 1
                    comment = "c%d.%d by %s" % (self.node, self.seq, self.name)
                    self.keys(door, "y")
                    door.expect("Comment:")
                    self.pause(0.5)
                    vote["comment"] = comment
                    self.keys(door, comment + "\r")
                else:
                    self.keys(door, "n")
                run.step()
                continue
            if vote:
                state["pending"] = None
                if which == 2 and ("decided on another node" in door.before or
                                   "ERROR #" in door.before):
                    self.ledger.note(t="vote", handle=vote["handle"], voter=self.number,
                                     side=vote["side"], comment=None, sysop=sysop,
                                     status="refused")
                else:
                    self.settle_vote(vote, "confirmed")
            if self.pasttime():
                run.leave()
            if which == 2:
                self.pause(0.5)
                self.keys(door, " ")
                run.step()
                continue
            door.expect(PAUSE)
            m = HANDLE.search(door.before)
            handle = m.group(0) if m else None
            self.pause()
            self.keys(door, " ")
            run.step()
            door.expect("Choice :")
            self.maybe_page(run, "Choice :")
            r = self.rng.random()
            if sysop and r < 0.12:
                self.keys(door, "s")
                run.step()
                door.expect(PAUSE)
                self.keys(door, " ")
                door.expect("Choice :")
                r = self.rng.random()
            if r < 0.45 or handle is None:
                # A member abstains; a sysop's Q passes on to the next application.
                self.keys(door, "q" if sysop else "a")
                run.step()
                continue
            side = "yes" if r < 0.75 else "no"
            state["pending"] = dict(handle=handle, side=side, asked=False, comment=None,
                                    sysop=sysop)
            self.keys(door, "y" if side == "yes" else "n")
            run.step()
            if sysop:
                door.expect("New Value [")
                value = self.rng.randint(0, YESNEEDED)
                state["pending"]["value"] = value
                self.keys(door, "%d\r" % value)
                run.step()

    # -- FORMIX ----------------------------------------------------------------------------

    def formix(self):
        self.seq += 1
        number = APPLICANT_BASE + self.node
        handle = "Appl %d-%d" % (self.node, self.seq)
        self.soak.drop_file(self.node, handle, number, self.level)
        state = {"stage": "typing", "typed": []}
        self.soak.door_started(self.node, number, 2)
        run = self.launch("formix", self.plan_fault(22), self.soak.doordir,
                         ["../NODE%d/" % self.node])
        try:
            self.formix_session(run, handle, state)
        except (Faulted, Gone):
            pass
        except Timeout as e:
            self.stuck(run, e)
        code = self.finish(run)
        self.soak.door_ended(self.node, number)
        if state["stage"] == "typing" and run.injected is None and code == 0:
            # Nothing ends the form early with 0 but the caller or the host (neither did here).
            self.ledger.note(t="script", node=self.node,
                             error="formix ended by itself in the middle of the form (run %d)"
                             % self.runs)
        # On file once the closing text shows; perhaps once the last pause was answered.
        status = {"typing": "none", "sent": "maybe", "on file": "confirmed",
                  "failed": "none", "kept": "maybe"}[state["stage"]]
        # What was typed, field by field as USERVOTE.DAT holds them after the handle.
        self.ledger.note(t="app", handle=handle, node=self.node, status=status,
                         typed=state["typed"] if len(state["typed"]) == 21 else None)

    def formix_session(self, run, handle, state):
        door = run.door
        door.expect("Are you a Sysop?")
        door.expect(handle)
        pageat = self.rng.randrange(16) if self.rng.random() < 0.3 else -1
        message = None
        for i, field in enumerate(FORM_FIELDS):
            if i == pageat:
                message = self.maybe_page(run, None)
                door.settle(0.05)
            if i == AREA:
                answer = "%d" % (100 + (self.node * 10 + self.seq) % 900)
            else:
                answer = "%s%d" % (field, self.seq)
            self.keys(door, answer + "\r")
            state["typed"].append(answer)
            run.step()
            door.expect(answer)
            if message:
                # Back in the form: the message went out before the field came back.
                self.ledger.note(status="sent", **message)
                message = None
        sysop = self.rng.random() < 0.2
        self.keys(door, "y" if sysop else "n")
        if sysop:
            run.step()
            for j in range(5):
                answer = "bb%d.%d" % (j, self.seq)
                self.keys(door, answer + "\r")
                state["typed"].append(answer)
                run.step()
                door.expect(answer)
        else:
            state["typed"] += ["None"] * 5
            run.step()
        # The form's last pause; the application is stored once the caller goes past it.
        door.expect(PAUSE)
        self.keys(door, " ")
        state["stage"] = "sent"
        run.step()
        outcome = door.expect("Your application is in.", "couldn't be", "has been kept")
        if outcome == 1:
            state["stage"] = "failed"
            return
        if outcome == 2:
            # The lock was held too long after the form: the application waits in a spool file
            # for the next run of either door to add it.
            state["stage"] = "kept"
            door.expect(PAUSE)
            self.keys(door, " ")
            door.wait(timeout=20)
            return
        state["stage"] = "on file"
        door.wait(timeout=20)

    # -- Dialdex ---------------------------------------------------------------------------

    def dialdex(self):
        self.soak.drop_file(self.node, self.name, self.number, self.level)
        changes = []
        self.soak.door_started(self.node, self.number, 3)
        run = self.start_dialdex(self.plan_fault(14))
        try:
            if run.door.code is None:
                self.dialdex_session(run, changes, self.drill_adding)
        except (Faulted, Gone):
            pass
        except Timeout as e:
            self.stuck(run, e)
        code = self.finish(run)
        self.soak.door_ended(self.node, self.number)
        # Changes are saved at the exit, which a hangup and the host's signal go through too.
        saved = code == 0
        for change in changes:
            if change["stage"] == "done":
                status = "confirmed" if saved else "maybe"
            elif change["stage"] == "final":
                status = "maybe"
            else:
                status = "none"
            self.ledger.note(t="board", op=change["op"], phone=change["phone"], node=self.node,
                             status=status, name=change.get("name"))
            if change["op"] == "add" and status == "confirmed":
                self.boards.append(change["phone"])
            if change["op"] == "del" and status != "none":
                self.boards.remove(change["phone"])

    def start_dialdex(self, fault, directory=None):
        """Dialdex runs in the node's directory (its XTRN.DAT there, the shared list through
        the node's links) and shows its menu."""
        run = self.launch("dialdex", fault, directory or self.soak.nodedir(self.node), [])
        try:
            run.door.expect("Command»")
        except Gone:
            pass
        except Timeout as e:
            self.stuck(run, e)
        return run

    def dialdex_session(self, run, changes, adding=False):
        door = run.door
        for _ in range(self.rng.randint(1, 4)):
            r = 0.0 if adding else self.rng.random()
            if r < 0.4:
                self.seq += 1
                phone = "5%03d%06d" % (self.node, self.seq)
                change = dict(op="add", phone=phone, stage="typing",
                              name="Soak %d-%d" % (self.node, self.seq))
                changes.append(change)
                for keys, prompt in (("a", "[y/N]"), ("y", "first node."),
                                     (phone + "\r", "maximum."),
                                     (change["name"] + "\r", "above."),
                                     ("%d\r" % self.rng.choice((2400, 9600, 14400)), "maximum."),
                                     ("v32\r", "[y/N]"), ("n", "[y/N]")):
                    self.keys(door, keys)
                    run.step()
                    door.expect(prompt)
                self.keys(door, "y")
                change["stage"] = "final"
                run.step()
                door.expect("Command»")
                change["stage"] = "done"
            elif r < 0.6 and self.boards:
                phone = self.rng.choice([p for p in self.boards
                                         if all(c["phone"] != p for c in changes)] or [None])
                if phone is None:
                    continue
                change = dict(op="del", phone=phone, stage="typing")
                changes.append(change)
                self.keys(door, "d")
                run.step()
                door.expect("[y/N]")
                self.keys(door, "y")
                door.expect("remove:")
                self.keys(door, phone + "\r")
                run.step()
                door.expect("ARE YOU SURE?")
                self.keys(door, "y")
                change["stage"] = "final"
                run.step()
                door.expect("Deleted")
                door.expect("Command»")
                change["stage"] = "done"
            elif r < 0.8:
                self.keys(door, "s")
                run.step()
                if door.expect("Choice»", "only one board") == 1:
                    door.expect("Command»")
                    continue
                self.keys(door, self.rng.choice("fr"))
                door.expect("Choice»")
                self.keys(door, self.rng.choice("abc"))
                run.step()
                door.expect("Done!")
                door.expect("Command»")
            elif r < 0.9:
                # A board this caller filed in an earlier run is in the list this run loaded.
                mine = [p for p in self.boards if all(c["phone"] != p for c in changes)]
                phone = self.rng.choice(mine) if mine else "3025550198"
                self.keys(door, "v")
                run.step()
                door.expect("look up:")
                self.keys(door, phone + "\r")
                run.step()
                if door.expect("Filed by", "Command»") == 1:
                    self.ledger.note(t="script", node=self.node,
                                     error="board %s not found by View" % phone)
                else:
                    door.expect("Command»")
            else:
                self.keys(door, "l")
                run.step()
                door.expect("Command»")
            self.pause()
        self.keys(door, "q")
        door.expect("[y/N]")
        self.keys(door, "y")
        run.step()
        door.wait(timeout=30)

    # -- the sysop's damage drill ----------------------------------------------------------

    def drill(self):
        """A damaged or truncated file dropped in: the run that meets it must say so (or, for
        a record cut short, pass over just that record) and change nothing. The damage is done
        to a copy of the shared files in a directory of this node's own, so the rest of the
        board goes on meanwhile. Or a stop: this caller's next run is stopped for a few seconds
        while it holds a lock file."""
        self.lastdrill = time.monotonic()
        self.drills += 1
        kind = self.drillkinds[self.drills % len(self.drillkinds)]
        getattr(self, "drill_" + kind)()

    def _files(self, directory):
        out = {}
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not name.endswith(".LCK") and name != "DOORS.LOG":
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out

    def drilldir(self):
        """An empty directory of this node's own beside the shared ones (so that the drop
        file's directories, given relative to it, still lead to the board's)."""
        path = os.path.join(self.soak.root, "DRILL%d" % self.node)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def drill_dialdex(self):
        path = os.path.join(self.soak.dialdir, "DIALDEX.DAT")
        if not os.path.exists(path):
            return
        d = self.drilldir()
        for name in SHARED_DIALDEX_FILES:
            if os.path.exists(os.path.join(self.soak.dialdir, name)):
                # A list being saved is replaced whole by a rename: a copy is a whole list.
                shutil.copy(os.path.join(self.soak.dialdir, name), d)
        self.soak.drop_file(self.node, self.name, self.number, self.level)
        shutil.copy(os.path.join(self.soak.nodedir(self.node), "XTRN.DAT"), d)
        with open(os.path.join(d, "DIALDEX.DAT"), "rb") as f:
            data = f.read()
        cut = self.rng.randrange(0, max(1, int(len(data) * 0.9)))
        with open(os.path.join(d, "DIALDEX.DAT"), "r+b") as f:
            f.truncate(cut)
        damaged = self._files(d)
        self.soak.door_started(self.node, self.number, 3)
        run = self.start_dialdex(None, d)
        code = self.finish(run, dict(drill="dialdex", expected=[1]))
        reported = "DIALDEX.DAT has been corrupted beyond readablilty!" in run.door.text(0)
        after = self._files(d)
        self.soak.door_ended(self.node, self.number)
        shutil.rmtree(d, ignore_errors=True)
        self.ledger.note(t="drill", kind="dialdex", cut=cut, length=len(data), code=code,
                         reported=reported, unchanged=after == damaged,
                         ok=reported and code == 1 and after == damaged)

    def voting_copy(self, d):
        """The shared voting files at rest, copied under their lock; False when a run's change
        is unfinished there (a killed run's journal, which the next run completes)."""
        lockpath = os.path.join(self.soak.doordir, "VOTING.LCK")
        fd = os.open(lockpath, os.O_RDWR | os.O_CREAT, 0o664)
        try:
            with RegionLock(fd, 0, 0):
                good = self._files(self.soak.doordir)
        finally:
            os.close(fd)
        at_rest = set(good) <= {"CONFIG.DAT", "USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT",
                                "WELCOME.TXT", "FINISH.TXT"}
        if not at_rest or len(good.get("USERVOTE.DAT", b"")) < 548:
            return None
        for name, data in good.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        return good

    def drill_uservote(self):
        d = self.drilldir()
        good = self.voting_copy(d)
        if good is None:
            shutil.rmtree(d, ignore_errors=True)
            return
        data = good["USERVOTE.DAT"]
        cut = len(data) - self.rng.randint(1, 547)
        with open(os.path.join(d, "USERVOTE.DAT"), "r+b") as f:
            f.truncate(cut)
        damaged = self._files(d)
        self.soak.drop_file(self.node, self.name, self.number, self.level)
        self.soak.door_started(self.node, self.number, 1)
        run = self.launch("tallix", None, d, ["../NODE%d/" % self.node])
        shown = []
        try:
            while True:
                which = run.door.expect("Examine application", PAUSE)
                if which == 0:
                    run.door.expect(PAUSE)
                    m = HANDLE.search(run.door.before)
                    shown.append(m.group(0) if m else None)
                    run.door.write(" ")
                    run.door.expect("Choice :")
                    run.door.write("q")
                else:
                    run.door.write(" ")
        except Gone:
            pass
        except Timeout as e:
            self.stuck(run, e)
        code = self.finish(run, dict(drill="uservote"))
        after = self._files(d)
        # A new user applies while the file is damaged: the application takes the slot of
        # the record cut short, in all three files, and the files are whole again.
        self.seq += 1
        handle = "Appl %d-%d" % (self.node, self.seq)
        self.soak.drop_file(self.node, handle, APPLICANT_BASE + self.node, 15)
        state = {"stage": "typing", "typed": []}
        applied = self.launch("formix", None, d, ["../NODE%d/" % self.node])
        try:
            self.formix_session(applied, handle, state)
        except Gone:
            pass
        except Timeout as e:
            self.stuck(applied, e)
        appcode = self.finish(applied, dict(drill="uservote"))
        whole = cut // 548
        mended = []
        checker.read_voting(d, mended)
        apps = checker.read_voting(d, [])
        mended_ok = (state["stage"] == "on file" and not mended and len(apps) == whole + 1
                     and apps[-1]["handle"] == handle)
        self.soak.door_ended(self.node, self.number)
        shutil.rmtree(d, ignore_errors=True)
        # The application went into the copy only: it is none of the board's.
        self.ledger.note(t="app", handle=handle, node=self.node, status="none", drill=True)
        self.ledger.note(t="drill", kind="uservote", cut=cut, length=len(data), code=code,
                         shown=len(shown), whole=whole, unchanged=after == damaged,
                         appended=state["stage"], appcode=appcode, mended=mended,
                         ok=(code == 0 and len(shown) == whole and after == damaged and
                             appcode == 0 and mended_ok))

    def drill_xtrn(self):
        program = self.rng.choice(("tallix", "formix"))
        good = self.soak.drop_file(self.node, self.name, self.number, self.level)
        path = os.path.join(good, "XTRN.DAT")
        with open(path, "rb") as f:
            data = f.read()
        # Cut inside the first four lines, before the control directory line.
        head = sum(len(line) + 2 for line in data.split(b"\r\n")[:4])
        cut = self.rng.randrange(0, head)
        with open(path, "r+b") as f:
            f.truncate(cut)
        self.soak.door_started(self.node, self.number, KIT_PROGRAMS[program])
        run = self.launch(program, None, self.soak.doordir, ["../NODE%d/" % self.node])
        try:
            run.door.expect("Error opening")
            run.door.settle(0.1)
        except Gone:
            pass
        except Timeout as e:
            self.stuck(run, e)
        code = self.finish(run, dict(drill="xtrn", expected=[1]))
        self.soak.door_ended(self.node, self.number)
        reported = "Error opening" in run.door.text(0)
        self.soak.drop_file(self.node, self.name, self.number, self.level)
        self.ledger.note(t="drill", kind="xtrn", program=program, cut=cut, code=code,
                         reported=reported, ok=reported and code == 1)

    def drill_stop(self):
        """This caller's next run is stopped for a few seconds once it holds a lock file: a
        board list save (the run adds a board first) or a vote."""
        self.stopnext = self.rng.uniform(2.0, 6.0)
        if self.rng.random() < 0.5:
            self.drill_adding = True
            try:
                self.dialdex()
            finally:
                self.drill_adding = False
        else:
            self.tallix()
        self.stopnext = None

    def closing(self):
        """The sysop's last look at the ballot: a TALLIX run completes whatever a killed run
        left unfinished, as the next run on a board would."""
        self.runs = 9999  # its logs apart from those of the node's own caller
        self.soak.drop_file(self.node, self.name, self.number, self.level)
        self.soak.door_started(self.node, self.number, 1)
        run = self.launch("tallix", None, self.soak.doordir, ["../NODE%d/" % self.node])
        try:
            while True:
                which = run.door.expect(*NEXT_SCREEN)
                if which == 0:
                    run.door.expect("[Hit a key]")
                    run.door.write(" ")
                    run.door.expect("Choice :")
                    run.door.write("q")
                else:
                    run.door.write(" ")
        except Gone:
            pass
        except Timeout as e:
            self.stuck(run, e)
        self.finish(run, dict(closing=True))
        self.soak.door_ended(self.node, self.number)
