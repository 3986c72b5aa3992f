"""Helper processes a test starts (drivers, lock holders, doors on a pipe or a socket): each is
ended when the test ends, however it ends, so a failing test leaves nothing running that holds
the runner's pipes or spins on a board nobody cleans up."""

import signal
import subprocess


def end_process(proc):
    """Kills proc if it still runs, reaps it and closes the pipes the test holds to it."""
    if proc.poll() is None:
        try:
            proc.send_signal(signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait()
    for pipe in (proc.stdin, proc.stdout, proc.stderr):
        if pipe:
            pipe.close()


def start_helper(test, argv, **popen_args):
    """subprocess.Popen(argv, **popen_args), ended by the test's cleanup."""
    proc = subprocess.Popen([str(a) for a in argv], **popen_args)
    test.addCleanup(end_process, proc)
    return proc
