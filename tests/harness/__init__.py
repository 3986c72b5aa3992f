"""End-to-end harness: a board on disk, a door on a pty inside tmux, keys in, screen out.

See README.md in this directory for the API and an example.
"""

import os
import sys

_SOURCE = os.environ.get("DOORS_SOURCE") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_TOOLS = os.path.join(_SOURCE, "tools")
if _TOOLS not in sys.path:
    sys.path.insert(0, _TOOLS)

from doorhost.board import (  # noqa: E402,F401
    ACTIVITY_EXTERNAL, FLAG_NODEMSG, FLAG_USERMSG, STATE_HIDDEN, STATE_INUSE, STATE_WAITING,
    Board, NodeRecord, Xtrn,
    name_record, read_names, read_nodes, write_names, write_nodes)
from doorhost.cp437 import to_cp437, to_unicode  # noqa: E402,F401
from builtprograms import MissingProgram  # noqa: E402,F401

from .files import changed, snapshot  # noqa: E402,F401
from .fakedoor import write_fake_door  # noqa: E402,F401
from .helpers import end_process, start_helper  # noqa: E402,F401
from .patience import patience  # noqa: E402,F401
from .patience import patience  # noqa: E402,F401
from .ptyproc import PtyProcess, cpu_seconds  # noqa: E402,F401
from .keys import *  # noqa: E402,F401,F403
from .screen import Cell, Screen  # noqa: E402,F401
from .session import DoorTestCase, Session, TmuxError, build_dir, program, source_dir  # noqa: E402,F401
