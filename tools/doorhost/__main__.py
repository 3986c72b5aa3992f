"""doorhost: a small local bulletin-board host for door programs. See `doorhost --help`."""

import os
import sys

# Run as `python3 tools/doorhost` or `python3 -m tools.doorhost`: the package imports itself
# as `doorhost`, so its parent directory goes on the path.
_TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if _TOOLS not in sys.path:
    sys.path.insert(0, _TOOLS)

from doorhost.cli import main  # noqa: E402

sys.exit(main(sys.argv[1:]))
