"""A GlusterFS volume of the test's own, mounted twice through the FUSE client on this machine,
the two mounts standing for two machines that share a board.

glusterd runs in the foreground as a child of the test with a working directory, socket and
logs under the test's directory; the brick is a directory there too. Every address is a host
name that resolves to the loopback range. Whatever happens, `close()` unmounts both mounts,
stops the volume's brick and ends glusterd; a run killed before it could leaves marked mounts
that the next run's start-up removes.

    with GlusterVolume(root, tuned=True) as vol:
        vol.mounts  # two paths to the same directory

Set-up that cannot be made raises GlusterError: a test that needs the volume fails, never skips."""

import fcntl
import glob
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

VOLUME = "doorsboard"
GLUSTERD_PORT = 24007  # the port the FUSE client and the brick ask for the volume's layout
# One volume at a time on a machine (the port is fixed): a run waits for another's to end.
MACHINE_LOCK = "/run/lock/doors-gluster.lock"
LOCK_WAIT = 240
LEFTOVER_AGE = 120  # seconds: a test directory younger than this may be a run's set-up
MARK = "doors-gluster-"  # the prefix of a test's directory, by which leftovers are found

# Client caches off: every size, name and content a node reads comes from the brick, and a lock
# taken through one mount sees what the last holder wrote through the other.
TUNED_MOUNT_OPTIONS = ("attribute-timeout=0", "entry-timeout=0", "negative-timeout=0",
                       "direct-io-mode=enable")
TUNED_VOLUME_OPTIONS = (
    ("performance.quick-read", "off"),
    ("performance.io-cache", "off"),
    ("performance.read-ahead", "off"),
    ("performance.stat-prefetch", "off"),
    ("performance.write-behind", "off"),
    ("performance.open-behind", "off"),
    ("performance.readdir-ahead", "off"),
    ("performance.nl-cache", "off"),
    ("performance.md-cache-timeout", "0"),
)

_MOUNT_OPTION_FLAGS = {
    "attribute-timeout": "--attribute-timeout",
    "entry-timeout": "--entry-timeout",
    "negative-timeout": "--negative-timeout",
    "direct-io-mode": "--direct-io-mode",
}


class GlusterError(Exception):
    pass


def loopback_host():
    """This machine's own name when it resolves to 127.x (glusterd refuses "localhost" as a
    brick's host); else a name of the test's own is added to /etc/hosts for 127.0.0.1."""
    name = socket.gethostname()
    try:
        if socket.gethostbyname(name).startswith("127."):
            return name
    except OSError:
        pass
    name = "doors-gluster-loopback"
    try:
        if socket.gethostbyname(name).startswith("127."):
            return name
    except OSError:
        pass
    with open("/etc/hosts", "a") as f:
        f.write("127.0.0.1 %s\n" % name)
    return name


def mounted_under(prefix):
    """Mount points under paths that start with `prefix`, from /proc/self/mounts."""
    found = []
    with open("/proc/self/mounts") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 2 and fields[1].startswith(prefix):
                found.append(fields[1].replace("\\040", " "))
    return found


def sweep_leftovers(parent):
    """Unmounts and removes what an earlier run that was killed left under `parent`: a test
    directory whose glusterd is gone, and which is not one a run is making just now."""
    for d in glob.glob(os.path.join(parent, MARK + "*")):
        if _glusterd_alive(d) or time.time() - os.path.getmtime(d) < LEFTOVER_AGE:
            continue
        for point in mounted_under(d):
            subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)
        for pidfile in glob.glob(os.path.join(d, "pids", "*.pid")):
            _kill_pidfile(pidfile)
        if not mounted_under(d):
            shutil.rmtree(d, ignore_errors=True)


def _glusterd_alive(d):
    try:
        with open(os.path.join(d, "pids", "glusterd.pid")) as f:
            return _is_gluster(int(f.read().split()[0]))
    except (OSError, ValueError, IndexError):
        return False


def _is_gluster(pid):
    """Whether the process is still one of GlusterFS's: a pid file outlives its process, and
    its number may since belong to anybody's."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            program = os.path.basename(f.read().split(b"\0")[0])
    except OSError:
        return False
    return program.startswith(b"gluster")


def _kill_pidfile(path):
    try:
        with open(path) as f:
            pid = int(f.read().split()[0])
        if _is_gluster(pid):
            os.kill(pid, signal.SIGKILL)
    except (OSError, ValueError, IndexError):
        pass


class GlusterVolume:
    def __init__(self, parent, tuned=True, timeout=60):
        self.lockfd = None
        self.parent = parent
        self.tuned = tuned
        self.timeout = timeout
        self.root = None
        self.mounts = []
        self.glusterd = None
        self.clients = []

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # -- start-up

    def start(self):
        for tool in ("glusterd", "gluster", "glusterfs"):
            if not shutil.which(tool):
                raise GlusterError("%s is not installed (scripts/setup installs glusterfs-server "
                                   "and glusterfs-client)" % tool)
        if not os.path.exists("/dev/fuse"):
            raise GlusterError("/dev/fuse is missing: no FUSE mount can be made here")
        if os.geteuid() != 0:
            raise GlusterError("glusterd and FUSE mounts need root")
        deadline = time.monotonic() + LOCK_WAIT
        self._take_machine_lock(deadline)
        # A glusterd that answers is another run's or the system's: its mounts are not swept.
        while _answers(GLUSTERD_PORT):
            if time.monotonic() > deadline:
                raise GlusterError("port %d stayed taken for %d s (another run's or the "
                                   "system's glusterd): the test runs a glusterd of its own there"
                                   % (GLUSTERD_PORT, LOCK_WAIT))
            time.sleep(0.5)
        sweep_leftovers(self.parent)
        self.root = os.path.realpath(tempfile.mkdtemp(prefix=MARK, dir=self.parent))
        for d in ("work", "brick", "logs", "pids", "m1", "m2"):
            os.makedirs(os.path.join(self.root, d))
        self.host = loopback_host()
        self.socket = os.path.join(self.root, "glusterd.socket")
        self._start_glusterd()
        self._create_volume()
        for name in ("m1", "m2"):
            self._mount(os.path.join(self.root, name))

    def _take_machine_lock(self, deadline):
        os.makedirs(os.path.dirname(MACHINE_LOCK), exist_ok=True)
        self.lockfd = os.open(MACHINE_LOCK, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
        while True:
            try:
                fcntl.flock(self.lockfd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise GlusterError("another run held %s for %d s" % (MACHINE_LOCK, LOCK_WAIT))
                time.sleep(0.5)

    def _start_glusterd(self):
        vol = os.path.join(self.root, "glusterd.vol")
        with open(vol, "w") as f:
            f.write("volume management\n"
                    "    type mgmt/glusterd\n"
                    "    option working-directory %s\n"
                    "    option transport-type socket\n"
                    "    option transport.socket.listen-port %d\n"
                    "    option transport.socket.bind-address 127.0.0.1\n"
                    "    option glusterd-sockfile %s\n"
                    "    option ping-timeout 0\n"
                    "    option event-threads 1\n"
                    "end-volume\n" % (os.path.join(self.root, "work"), GLUSTERD_PORT,
                                       self.socket))
        log = os.path.join(self.root, "logs", "glusterd.log")
        self.glusterd = subprocess.Popen(
            ["glusterd", "-N", "-f", vol, "-l", log,
             "-p", os.path.join(self.root, "pids", "glusterd.pid")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
            start_new_session=True)
        deadline = time.monotonic() + self.timeout
        while True:
            if self.glusterd.poll() is not None:
                raise GlusterError("glusterd ended with %s at start-up:\n%s"
                                   % (self.glusterd.returncode, _tail(log)))
            if os.path.exists(self.socket) and self._cli("volume", "list", check=False)[0] == 0:
                return
            if time.monotonic() > deadline:
                raise GlusterError("glusterd did not answer within %d s:\n%s"
                                   % (self.timeout, _tail(log)))
            time.sleep(0.2)

    def _cli(self, *args, check=True):
        p = subprocess.run(["gluster", "--glusterd-sock=" + self.socket, "--mode=script"]
                           + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=self.timeout)
        if check and p.returncode != 0:
            raise GlusterError("gluster %s: %s%s" % (" ".join(args), p.stdout, p.stderr))
        return p.returncode, p.stdout

    def _create_volume(self):
        brick = "%s:%s" % (self.host, os.path.join(self.root, "brick"))
        # force: the brick is a directory on the root file system, which is fine for a test.
        self._cli("volume", "create", VOLUME, brick, "force")
        if self.tuned:
            for key, value in TUNED_VOLUME_OPTIONS:
                self._cli("volume", "set", VOLUME, key, value)
        self._cli("volume", "start", VOLUME)

    def _mount(self, point):
        args = ["glusterfs", "-N", "--volfile-server=" + self.host, "--volfile-id=" + VOLUME,
                "-l", os.path.join(self.root, "logs", os.path.basename(point) + ".log")]
        if self.tuned:
            for option in TUNED_MOUNT_OPTIONS:
                key, value = option.split("=")
                args.append("%s=%s" % (_MOUNT_OPTION_FLAGS[key], value))
        client = subprocess.Popen(args + [point], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        self.clients.append(client)
        deadline = time.monotonic() + self.timeout
        while not os.path.ismount(point):
            if client.poll() is not None:
                raise GlusterError("the FUSE client for %s ended with %s:\n%s"
                                   % (point, client.returncode,
                                      _tail(os.path.join(self.root, "logs",
                                                         os.path.basename(point) + ".log"))))
            if time.monotonic() > deadline:
                raise GlusterError("%s was not mounted within %d s" % (point, self.timeout))
            time.sleep(0.1)
        # The mount answers once the client has the volume's layout.
        while True:
            try:
                os.listdir(point)
                break
            except OSError as e:
                if time.monotonic() > deadline:
                    raise GlusterError("%s does not answer: %s" % (point, e))
                time.sleep(0.1)
        self.mounts.append(point)

    # -- the end

    def close(self):
        if self.root is None:
            self._release_machine_lock()
            return
        for point in (os.path.join(self.root, "m1"), os.path.join(self.root, "m2")):
            if os.path.ismount(point):
                subprocess.run(["umount", point], stderr=subprocess.DEVNULL, timeout=30)
            if os.path.ismount(point):
                subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL, timeout=30)
        for client in self.clients:
            _end(client)
        if self.glusterd and self.glusterd.poll() is None:
            try:
                self._cli("volume", "stop", VOLUME, "force", check=False)
            except (OSError, subprocess.SubprocessError):
                pass
        # The brick's process is glusterd's, not ours: its pid file is under glusterd's run
        # directory, found by the brick's path.
        for pidfile in glob.glob("/var/run/gluster/vols/%s/*.pid" % VOLUME):
            if self.root.replace("/", "-").strip("-") in os.path.basename(pidfile):
                _kill_pidfile(pidfile)
                os.unlink(pidfile)
        if self.glusterd:
            _end(self.glusterd)
        if not mounted_under(self.root):
            shutil.rmtree(self.root, ignore_errors=True)
        self.root = None
        self._release_machine_lock()

    def _release_machine_lock(self):
        if self.lockfd is not None:
            os.close(self.lockfd)
            self.lockfd = None

    def brick(self):
        return os.path.join(self.root, "brick")

    def logs(self):
        return os.path.join(self.root, "logs")


def _answers(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def _end(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log at %s)" % path
