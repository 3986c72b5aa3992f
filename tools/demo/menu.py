#!/usr/bin/env python3
"""The demo board's menu: runs the three doors through the local host on the demo board.

    python3 tools/demo/menu.py --build BUILD_DIR --board BOARD_DIR
"""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
DOORHOST = os.path.join(TOOLS, "doorhost")
sys.path.insert(0, HERE)
sys.path.insert(0, TOOLS)
import builtprograms  # noqa: E402
import make_sample  # noqa: E402

BOLD, DIM, CYAN, YELLOW, RESET = "\x1b[1m", "\x1b[2m", "\x1b[36m", "\x1b[33m", "\x1b[0m"

# key, label, program, profile, door directory under DOORS/
CHOICES = [
    ("1", "Apply for membership", "formix", "newuser", "VOTING",
     "FORMIX, as the new user Nina Newcomb"),
    ("2", "Vote on applications", "tallix", "member", "VOTING",
     "TALLIX, as the member Lena Voss"),
    ("3", "Vote as the sysop", "tallix", "sysop", "VOTING",
     "TALLIX, as Mara Quill, level 95"),
    ("4", "Board list", "dialdex", "member", "DIALDEX",
     "Dialdex, as Lena Voss"),
]


def door_path(build, name):
    try:
        return builtprograms.path(name, builtprograms.listing(build))
    except builtprograms.MissingProgram:
        return None


HOST_OPTIONS = []           # options for every run, from the menu's command line


def host_command(build, board, program, profile, doordir, node=1, extra=()):
    return [sys.executable, DOORHOST, "run", *HOST_OPTIONS, "--board", board, "--node", str(node),
            "--profile", os.path.join(HERE, profile + ".profile"),
            "--boardname", "Gray Harbor BBS", "--sysop", make_sample.SYSOP,
            "--door-dir", os.path.join(board, "DOORS", doordir), *extra,
            door_path(build, program)]


def show_menu(build):
    print("\x1b[2J\x1b[H" + BOLD + CYAN + "  Gray Harbor BBS" + RESET + " - the demo board of "
          "TALLIX, FORMIX and Dialdex\n")
    for key, label, program, _, _, who in CHOICES:
        missing = "" if door_path(build, program) else DIM + "  (not built yet)" + RESET
        print("  %s%s%s  %-22s %s%s" % (BOLD + YELLOW, key, RESET, label, who, missing))
    two = "" if shutil.which("tmux") and door_path(build, "tallix") else \
        DIM + "  (needs tmux and tallix)" + RESET
    print("  %s5%s  %-22s %s%s" % (BOLD + YELLOW, RESET, "Two nodes at once",
                                   "TALLIX, nodes 1 and 2; Ctrl-b n switches", two))
    print("  %sr%s  %-22s %s" % (BOLD + YELLOW, RESET, "Reset the board",
                                 "back to the sample applications and boards"))
    print("  %sq%s  %s\n" % (BOLD + YELLOW, RESET, "Quit"))
    print(DIM + "  In a door, Ctrl-] hangs up (as a caller who drops the line)." + RESET)


# What the demo's tmux shows at the bottom of every node's window.
TWO_NODES_STATUS = "Ctrl-b n: the other node  Ctrl-b d: end "


def keep_last_screen(command, node):
    """A shell line that runs the host and then keeps the door's last screen (and the messages
    the host shows after it) until a key, instead of closing the window."""
    note = "\n  [node %d: the door has ended; press Enter to close this window]" % node
    return "%s; printf %s; read -r _" % (shlex.join(command), shlex.quote(note))


def two_nodes(build, board):
    """TALLIX for the member on node 1 and for the sysop on node 2, a tmux window each, so that
    each door has the whole 80x25 terminal (less the status line that says how to switch)."""
    sockdir = tempfile.mkdtemp(prefix="doors-demo-")
    socket = os.path.join(sockdir, "tmux")
    one = host_command(build, board, "tallix", "member", "VOTING", node=1)
    two = host_command(build, board, "tallix", "sysop", "VOTING", node=2)
    env = dict(os.environ)
    env.pop("TMUX", None)
    config = os.path.join(sockdir, "tmux.conf")
    with open(config, "w") as f:
        f.write("set -g base-index 1\nset -g status on\nset -g status-left ' '\n"
                "set -g status-right %s\nset -g status-right-length 50\nset -g mouse on\n"
                % shlex.quote(TWO_NODES_STATUS))
    tmux = ["tmux", "-S", socket, "-f", config]
    subprocess.run(tmux + ["new-session", "-d", "-s", "demo", "-n", "node 1 Lena",
                           keep_last_screen(one, 1)], env=env, check=True)
    subprocess.run(tmux + ["new-window", "-d", "-t", "demo", "-n", "node 2 Mara",
                           keep_last_screen(two, 2)], env=env, check=True)
    try:
        # Detaching (or losing this terminal) ends the session, which hangs up both callers.
        subprocess.run(tmux + ["attach", "-t", "demo", ";", "set", "destroy-unattached", "on"],
                       env=env)
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True)
        shutil.rmtree(sockdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--board", required=True)
    parser.add_argument("--cp437", action="store_true",
                        help="this terminal speaks code page 437: no translation")
    args = parser.parse_args()
    if args.cp437:
        HOST_OPTIONS.append("--cp437")
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(0))     # the terminal went away
    build, board = os.path.abspath(args.build), os.path.abspath(args.board)
    if not os.path.isdir(board):
        make_sample.make(board)
    while True:
        show_menu(build)
        try:
            choice = input("  Your choice: ").strip().lower()
        except EOFError:
            print()
            return 0
        if choice in ("q", "quit", "x"):
            return 0
        if choice == "r":
            make_sample.make(board)
            continue
        if choice == "5":
            if shutil.which("tmux") and door_path(build, "tallix"):
                two_nodes(build, board)
            continue
        for key, _, program, profile, doordir, _ in CHOICES:
            if choice == key and door_path(build, program):
                subprocess.run(host_command(build, board, program, profile, doordir))
                try:
                    input("\n  Press Enter for the menu.")
                except EOFError:
                    return 0


if __name__ == "__main__":
    sys.exit(main())
