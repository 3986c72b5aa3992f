"""The local host: one door run for one caller on one node of a board.

    doorhost run --board DIR [--node N] [--name NAME] [--level N] ... DOOR [ARG...]

What a host does around a door: writes the node's XTRN.DAT for the caller, puts the caller's
name into USER/NAME.DAT, marks the node in use in NODE.DAB while the door runs and waiting for
a call afterwards, starts the door on a pseudo-terminal in its directory, relays this terminal
to it and reports its exit code. Several runs with different --node values may share a board.
"""

import argparse
import configparser
import fcntl
import os
import shutil
import sys

from . import ctrla, messages, relay
from .board import Board, Xtrn, read_names, read_nodes
from .cp437 import OutputTranslator
from .errors import HostError

RawHelp = argparse.RawDescriptionHelpFormatter

# Options that a profile may set, with their types; the names are the long options without
# the leading dashes (a profile writes "seconds = 600" for --seconds 600).
_PROFILE_KEYS = {
    "board": str, "node": int, "nodes": int, "name": str, "number": int, "level": int,
    "seconds": int, "terminal": str, "pagelines": int, "boardname": str, "sysop": str,
    "door-dir": str, "ctl": str, "data": str, "programs": str, "cp437": bool, "qtrxnode": bool,
    # doorhost connect: how the door talks to the connection, and the doors' directories.
    "io": str, "charset": str, "dropfile": str, "voting-dir": str, "dialdex-dir": str,
}
_PROFILE_DIRECTORIES = ("board", "door-dir", "voting-dir", "dialdex-dir")


def read_profile(path):
    """A profile is "key = value" lines (# comments), the keys of _PROFILE_KEYS. Relative
    directories are taken from the profile's own directory."""
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        parser.read_string("[profile]\n" + text, source=path)
    except configparser.Error as e:
        first = str(e).splitlines()[-1].strip()
        raise HostError("%s: not a profile of 'key = value' lines: %s" % (path, first)) from None
    values = {}
    for key, text in parser["profile"].items():
        if key not in _PROFILE_KEYS:
            raise HostError("%s: unknown key %r (known: %s)"
                            % (path, key, ", ".join(sorted(_PROFILE_KEYS))))
        kind = _PROFILE_KEYS[key]
        try:
            if kind is bool:
                values[key] = parser["profile"].getboolean(key)
            elif kind is int:
                values[key] = int(text)
            else:
                values[key] = text
        except ValueError:
            raise HostError("%s: %s = %s: not %s" % (path, key, text, "yes or no" if kind is bool
                                                     else "a number")) from None
        if key in _PROFILE_DIRECTORIES and not os.path.isabs(values[key]):
            values[key] = os.path.join(os.path.dirname(os.path.abspath(path)), values[key])
    return {k.replace("-", "_"): v for k, v in values.items()}


def _add_caller_options(p):
    p.add_argument("--profile", help="file of 'key = value' lines giving any of these options")
    p.add_argument("--board", help="the board directory (CTRL/, DATA/, NODE<n>/ in it)")
    p.add_argument("--node", type=int, default=1, help="this node's number (1)")
    p.add_argument("--nodes", type=int, default=4, help="the board's number of nodes (4)")
    p.add_argument("--name", default="Local Caller", help="the caller's name")
    p.add_argument("--number", type=int, default=2, help="the caller's user number (2)")
    p.add_argument("--level", type=int, default=50, help="security level; 90 and up is sysop")
    p.add_argument("--seconds", type=int, default=3600, help="time left in seconds (3600)")
    p.add_argument("--terminal", default="Yes", choices=["Yes", "Mono", "No"],
                   help="Yes: ANSI colour, Mono: ANSI without colour, No: no ANSI")
    p.add_argument("--pagelines", type=int, default=None,
                   help="lines on the caller's screen (default: this terminal's rows, at most 24)")
    p.add_argument("--boardname", default="Doorhost Local BBS")
    p.add_argument("--sysop", default="The Sysop", help="the sysop's name")
    p.add_argument("--ctl", default="CTRL", help="control directory under the board (CTRL)")
    p.add_argument("--data", default="DATA", help="data directory under the board (DATA)")
    p.add_argument("--programs", default="TALLIX,FORMIX,DIALDEX",
                   help="the host's external programs, comma-separated (node status names)")


def add_commands(sub):
    r = sub.add_parser("run", help="run a door for a caller on a node of a board",
                       description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    _add_caller_options(r)
    r.add_argument("--door-dir", help="the door's current directory (default: this one)")
    r.add_argument("--qtrxnode", action="store_true",
                   help="pass the node directory in QTRXNODE instead of as the argument")
    r.add_argument("--drop-in-cwd", action="store_true",
                   help="run the door in the node directory, where XTRN.DAT is, with no "
                        "argument; its DIALDEX.DAT and COLORS.DAT are links to the ones in the "
                        "door directory (how Dialdex is started; the default for a program "
                        "named dialdex)")
    r.add_argument("--cp437", action="store_true",
                   help="this terminal speaks code page 437: pass bytes unchanged")
    r.add_argument("--keys", choices=["bbs", "raw"], default="bbs",
                   help="bbs (default): this terminal's Backspace (7Fh) reaches the door as "
                        "08h and Delete (ESC [3~) as 7Fh, as from a BBS terminal, Home, End and "
                        "Insert as Ctrl-B, Ctrl-E and Ctrl-_ (the kit's local keys), Page Up and "
                        "Down as ESC [V and ESC [U; raw: unchanged")
    r.add_argument("--hangup-key", default="^]",
                   help="local key that hangs up the caller ('^]' by default, 'none' for none)")
    r.add_argument("--log", help="file for the raw bytes the door writes")
    r.add_argument("door", help="the door program")
    r.add_argument("args", nargs=argparse.REMAINDER, help="extra arguments after the node's")
    r.set_defaults(func=run_command)

    m = sub.add_parser("mknode", help="prepare a node directory for a caller and stop")
    _add_caller_options(m)
    m.set_defaults(func=mknode_command)

    n = sub.add_parser("nodes", help="show the board's nodes as NODE.DAB has them")
    n.add_argument("--board", required=True)
    n.add_argument("--ctl", default="CTRL")
    n.add_argument("--data", default="DATA")
    n.set_defaults(func=nodes_command)


def _apply_profile(args, parser_defaults):
    if not args.profile:
        return args
    profile = read_profile(args.profile)
    for key, value in profile.items():
        # A command-line option beats the profile; the profile beats the built-in default.
        if getattr(args, key, None) == parser_defaults.get(key):
            setattr(args, key, value)
    return args


def caller_defaults():
    """The caller options' built-in defaults, by their names in a profile (dashes as _)."""
    parser = argparse.ArgumentParser()
    _add_caller_options(parser)
    return {a.dest: a.default for a in parser._actions if a.dest not in ("help", "profile")}


def _defaults(args):
    defaults = caller_defaults()
    defaults.update(door_dir=None, cp437=False, qtrxnode=False)
    return defaults


def prepare(args):
    """Makes the board (if new) and this node's directory with its XTRN.DAT.
    Returns (board, nodedir, xtrn)."""
    args = _apply_profile(args, _defaults(args))
    if not args.board:
        raise HostError("no board directory: give --board or a profile with board =")
    if not 1 <= args.node <= args.nodes <= 255:
        raise HostError("node %d of %d: need 1 <= node <= nodes <= 255" % (args.node, args.nodes))
    board = Board(args.board, nodes=args.nodes, ctl=args.ctl, data=args.data,
                  users=(args.sysop,))
    pagelines = args.pagelines
    if pagelines is None:
        size = shutil.get_terminal_size((80, 25))
        pagelines = min(24, size.lines)
    nodedir, xtrn = board.make_node(
        args.node, callername=args.name, callerno=args.number, seclevel=args.level,
        secsleft=args.seconds, terminal=args.terminal, pagelines=pagelines,
        boardname=args.boardname, opname=args.sysop,
        prognames=[p.strip() for p in args.programs.split(",") if p.strip()])
    return args, board, nodedir, xtrn


def mknode_command(args):
    _, _, nodedir, _ = prepare(args)
    print(nodedir)
    return 0


_STATES = {0: "waiting for a call", 1: "at logon prompt", 2: "new user applying",
           3: "in use", 4: "in use (hidden)", 5: "offline", 6: "networking"}


def nodes_command(args):
    ctl = os.path.join(args.board, args.ctl)
    if not os.path.isfile(os.path.join(ctl, "NODE.DAB")):
        raise HostError("%s: not a board (no %s/NODE.DAB)" % (args.board, args.ctl))
    names_path = os.path.join(args.board, args.data, "USER", "NAME.DAT")
    names = read_names(names_path) if os.path.exists(names_path) else []
    for number, record in enumerate(read_nodes(os.path.join(ctl, "NODE.DAB")), 1):
        line = "Node %2d: %s" % (number, _STATES.get(record.state, "state %d" % record.state))
        if record.state in (3, 4):
            user = record.nodeuser
            name = names[user - 1] if 0 < user <= len(names) else "?"
            line += " by %s (user %d), activity %d" % (name or "deleted user", user,
                                                       record.activity)
            if record.activity == 8:
                line += " program %d" % record.detail
        waiting = [w for bit, w in ((0x0008, "user message"), (0x0800, "node message"))
                   if record.flags & bit]
        if waiting:
            line += "; waiting: " + ", ".join(waiting)
        print(line)
    return 0


def program_number(door, prognames):
    base = os.path.basename(door).upper()
    for i, name in enumerate(prognames, 1):
        if name.upper() == base:
            return i
    return 0


def node_argument(nodedir, cwd):
    """The node directory as the door gets it: relative to its directory when that is shorter,
    always with one trailing separator."""
    rel = os.path.relpath(nodedir, cwd).rstrip("/") + "/"
    absolute = os.path.abspath(nodedir).rstrip("/") + "/"
    return rel if len(rel) <= len(absolute) else absolute


def _hangup_key(text):
    if text.lower() == "none":
        return None
    if len(text) == 2 and text[0] == "^":
        return ord(text[1].upper()) & 0x1F
    if len(text) == 1:
        return ord(text)
    raise HostError("--hangup-key: give a key like ^] or 'none'")


def claim_node(nodedir):
    """An exclusive lock on the node for this run; refuses a node another host runs."""
    fd = os.open(os.path.join(nodedir, ".inuse"), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        return None
    return fd


def show_messages(board, node, user, colour, utf8, telnet=False):
    """Shows on standard output the short messages that wait for this node or this caller, as
    a board's host does when a door returns, and empties them. Returns whether there were any."""
    texts = messages.collect(board, node, user)
    if not texts:
        return False
    shown = ctrla.render(texts, colour=colour)
    if utf8:
        shown = OutputTranslator().feed(shown)
    shown = b"\x1b[0m\r\n" + shown.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    if telnet:
        shown = shown.replace(b"\xff", b"\xff\xff")
    try:
        os.write(1, shown)
    except OSError:
        pass
    return True


# The files of Dialdex that all nodes share.
SHARED_DIALDEX_FILES = ("DIALDEX.DAT", "COLORS.DAT")


def link_shared_files(nodedir, shared):
    """Makes each shared Dialdex file in the node directory a link to the one in `shared` (which
    need not exist yet: Dialdex creates it through the link). A plain file of the node's own is
    left alone, with a warning, since it may hold a sysop's data."""
    for name in SHARED_DIALDEX_FILES:
        link = os.path.join(nodedir, name)
        target = os.path.join(os.path.abspath(shared), name)
        if os.path.islink(link):
            if os.readlink(link) == target:
                continue
            os.remove(link)
        elif os.path.lexists(link):
            print("doorhost: warning: %s is a file of this node's own; this node does not use "
                  "the shared %s" % (link, target), file=sys.stderr)
            continue
        os.symlink(target, link)


def run_command(args):
    door = args.door
    if os.sep not in door:
        # An installed doorhost runs the doors installed beside it, as `connect` does, so that
        # a prefix off the PATH works as printed in the guide; then the PATH.
        beside = os.path.join(args.bindir, door) if args.bindir else None
        found = beside if beside and os.access(beside, os.X_OK) else shutil.which(door)
        if not found:
            raise HostError("%s: no such program" % door)
        door = found
    door = os.path.abspath(door)
    if not os.access(door, os.X_OK):
        raise HostError("%s: not an executable program" % door)

    args, board, nodedir, xtrn = prepare(args)
    claim = claim_node(nodedir)
    if claim is None:
        raise HostError("node %d is in use by another run; choose --node" % args.node)

    cwd = os.path.abspath(args.door_dir or os.getcwd())
    os.makedirs(cwd, exist_ok=True)
    dialdex_style = args.drop_in_cwd or os.path.basename(door).lower().startswith("dialdex")
    argv = [door]
    env = {}
    if dialdex_style:
        # Dialdex reads XTRN.DAT from its current directory: it runs in the node's own one. The
        # list and the colours that every node shares stay in the door directory; the node
        # directory holds links to them, which Dialdex reads and saves through.
        link_shared_files(nodedir, cwd)
        cwd = os.path.abspath(nodedir)
    else:
        node_arg = node_argument(nodedir, cwd)
        if len(node_arg) > 255:
            print("doorhost: warning: the node directory %s is longer than the 255 characters "
                  "the doors take" % node_arg, file=sys.stderr)
        if args.qtrxnode:
            env["QTRXNODE"] = node_arg
        else:
            argv.append(node_arg)
    argv += [a for a in args.args if a != "--"]

    bbs_keys = not args.cp437 and args.keys == "bbs"
    if bbs_keys:
        # The door gets the keys as a BBS terminal sends them, Delete as 7Fh.
        env["DOOR_KEY_7F"] = "delete"
    board.door_started(args.node, args.number, program_number(door, xtrn.prognames))
    opts = relay.RelayOptions(argv=argv, cwd=cwd, env=env, utf8=not args.cp437,
                              bbs=not args.cp437, log=args.log,
                              bbs_keys=bbs_keys,
                              hangup_key=_hangup_key(args.hangup_key))
    try:
        status = relay.run(opts)
    finally:
        board.door_ended(args.node)
        os.close(claim)

    shown = not status.get("hungup") and show_messages(
        board, args.node, args.number, colour=args.terminal == "Yes", utf8=not args.cp437)

    name = os.path.basename(door)
    if status["code"] is not None:
        how = "exit code %d" % status["code"]
        result = status["code"]
    else:
        how = "signal %d" % (status["signal"] or 0)
        result = 128 + (status["signal"] or 0)
    if status.get("hungup"):
        how += " after the caller hung up"
    try:
        # Below whatever the door left on the screen, in plain colours.
        bottom = "\x1b[0m\x1b[999;1H\r\n" if sys.stderr.isatty() and not shown else "\r\n"
        print("%sdoorhost: %s on node %d ended with %s" % (bottom, name, args.node, how),
              file=sys.stderr, flush=True)
    except OSError:
        pass                          # nobody left to tell: the local terminal hung up
    return result
