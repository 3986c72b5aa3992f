"""doorhost: a small local bulletin-board host for door programs. See `doorhost --help`."""

import os
import sys

if __package__ in (None, ""):
    # Run as `python3 tools/doorhost`: make the package importable by its name.
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    __package__ = "doorhost"

from doorhost.cli import main  # noqa: E402

sys.exit(main(sys.argv[1:]))
