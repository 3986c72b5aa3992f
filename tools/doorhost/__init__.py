"""doorhost: a small bulletin-board host for the doors, and the connection host for inetd,
systemd and socat."""

# The version of the doors it comes with (the project's version in CMakeLists.txt).
__version__ = "1.0.0"
