"""How long the tests wait for what they expect.

A deadline for a screen, an output or an end only bounds a test that is failing anyway, so it
can be generous. A sanitizer build runs several times slower, and CTest runs every suite at
once on a machine that may be busy with more: DOORS_TIMEOUT_SCALE (a number, default 1)
multiplies every such deadline. Bounds that are the point of a test (an end within a second,
not a minute) are not scaled."""

import os


def scale():
    try:
        factor = float(os.environ.get("DOORS_TIMEOUT_SCALE", "1"))
    except ValueError:
        return 1.0
    return factor if factor >= 1 else 1.0


def patience(seconds):
    """seconds, scaled for this run's speed."""
    return seconds * scale()
