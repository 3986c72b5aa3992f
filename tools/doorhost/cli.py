"""Command line of the host: `run` (a door run for a caller: node directory, NODE.DAB and
NAME.DAT kept, door relayed to this terminal), `connect` (a door run for the connection on
standard input and output, on the first free node), `init` (a new board), `nodes`, `mknode`
and `relay` (one program on a pty, for tests).

Every error is one line on standard error and exit code 1; a command that runs a door returns
the door's exit code."""

import argparse
import sys

from . import __version__, relay
from .errors import HostError


class _Parser(argparse.ArgumentParser):
    """A usage error is one line and exit code 1, like every other error of the host."""

    def error(self, message):
        raise HostError("%s: %s (see %s --help)" % (self.prog, message, self.prog))


def _relay_command(args):
    opts = relay.RelayOptions(
        argv=args.argv, cwd=args.cwd, utf8=not args.cp437, bbs=not args.no_bbs,
        log=args.log, keys_fifo=args.keys_fifo, status=args.status, pidfile=args.pidfile,
        size=tuple(args.size) if args.size else None, slave_raw=args.slave_raw,
        bbs_keys=not args.cp437 and args.keys != "raw",
        linger=args.linger, env=dict(e.split("=", 1) for e in args.env),
        watch_pid=args.watch_pid, end_mark=args.end_mark)
    status = relay.run(opts)
    return status["code"] if status["code"] is not None else 128 + (status["signal"] or 0)


def main(argv, bindir=None):
    """Runs a command; `bindir` is where the installed doors are (the launcher's directory)."""
    try:
        return _main(argv, bindir)
    except HostError as e:
        return _fail(str(e))
    except OSError as e:
        where = e.filename if e.filename is not None else "doorhost"
        return _fail("%s: %s" % (where, e.strerror or e))
    except KeyboardInterrupt:
        return 130


def _fail(line):
    try:
        print("doorhost: %s" % line.removeprefix("doorhost: "), file=sys.stderr, flush=True)
    except OSError:
        pass
    return 1


def _main(argv, bindir):
    parser = _Parser(prog="doorhost", description=__doc__,
                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version="doorhost %s" % __version__)
    sub = parser.add_subparsers(dest="command", required=True)

    r = sub.add_parser("relay", help="run a program on a pty relayed to this terminal")
    r.add_argument("--cwd")
    r.add_argument("--cp437", action="store_true", help="pass bytes unchanged both ways")
    r.add_argument("--keys", choices=["bbs", "raw"], default="bbs",
                   help="bbs: local Backspace (7Fh) as 08h and Delete as 7Fh; raw: unchanged")
    r.add_argument("--no-bbs", action="store_true",
                   help="no home after ESC[2J, no clear on form feed")
    r.add_argument("--log", help="file for the raw bytes the program writes")
    r.add_argument("--keys-fifo", help="FIFO whose bytes go to the program unchanged")
    r.add_argument("--status", help="JSON file with the exit status, written at the end")
    r.add_argument("--pidfile")
    r.add_argument("--size", nargs=2, type=int, metavar=("COLS", "ROWS"))
    r.add_argument("--slave-raw", action="store_true")
    r.add_argument("--linger", action="store_true", help="stay after the program ends")
    r.add_argument("--watch-pid", type=int, help="hang up when this process has gone")
    r.add_argument("--end-mark", metavar="TITLE",
                   help="set the terminal's title to this once the program's output is out")
    r.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    r.add_argument("argv", nargs=argparse.REMAINDER)
    r.set_defaults(func=_relay_command)

    from . import connect, host, probe, skeleton
    host.add_commands(sub)
    connect.add_command(sub)
    skeleton.add_command(sub)
    probe.add_command(sub)

    args = parser.parse_args(argv)
    args.bindir = bindir
    if getattr(args, "argv", None) and args.argv[0] == "--":
        args.argv = args.argv[1:]
    return args.func(args)
