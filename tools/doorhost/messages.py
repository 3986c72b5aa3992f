"""Short messages that wait for a node or a user, shown by the host between door runs, as a
board's host does when a door returns: the file is read and emptied under an exclusive lock
(the doors' appends take the same kind), then the waiting flag in NODE.DAB is cleared."""

import os

from .board import FLAG_NODEMSG, FLAG_USERMSG, RegionLock, update_node


def take(path) -> bytes:
    """The messages in a file, which is left empty; b"" when there are none."""
    try:
        fd = os.open(path, os.O_RDWR)
    except FileNotFoundError:
        return b""
    try:
        with RegionLock(fd, 0, 0):
            data = b""
            while True:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                data += chunk
            os.ftruncate(fd, 0)
        return data
    finally:
        os.close(fd)


def collect(board, node, user):
    """Takes this node's and this user's waiting messages and clears both flags on the node
    (before reading, so a message that arrives meanwhile raises its flag again).
    Returns the texts, node messages first."""
    def clear(record):
        record.flags &= ~(FLAG_USERMSG | FLAG_NODEMSG)
    update_node(board.nodedab, node, clear)
    return take(board.node_msg_path(node)) + take(board.user_msg_path(user))
