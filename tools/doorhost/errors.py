"""The host's own errors: one line for the sysop, exit code 1."""


class HostError(Exception):
    """What stops a command before or around a door run; str() is the line shown after
    "doorhost: "."""
