"""The programs of a build by name (the doors, the test drivers, the benchmarks), as CMake
writes them into the build directory's doors-programs.json.

A name the build does not know, or a program not built yet, is an error, never a quiet skip:
a suite that cannot run what it tests must fail.
"""

import json
import os

LISTING = "doors-programs.json"


class MissingProgram(Exception):
    pass


def listing(build):
    """The listing file of a build directory."""
    return os.path.join(os.path.abspath(build), LISTING)


def path(name, listing_file):
    """The path of program `name` of the build whose listing is `listing_file`."""
    try:
        with open(listing_file) as f:
            programs = json.load(f)
    except FileNotFoundError:
        raise MissingProgram("%s does not exist: configure the build with CMake first"
                             % listing_file) from None
    if name not in programs:
        raise MissingProgram("the build has no program %r (%s lists %s)"
                             % (name, listing_file, ", ".join(sorted(programs))))
    program = programs[name]
    if not os.access(program, os.X_OK):
        raise MissingProgram("%s is not built" % program)
    return program
