"""Files left behind by a run."""

import os


def snapshot(root):
    """Every file under root as {path relative to root, with "/": bytes}. Compare two
    snapshots to see what a run changed: `changed(before, snapshot(root))`."""
    result = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return result


def changed(before, after):
    """Names of the files that were added, removed or changed between two snapshots."""
    return sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
