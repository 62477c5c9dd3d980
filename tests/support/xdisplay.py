"""What the Python tests of the real window share: waiting for a condition,
and an Xvfb server on a display of its own choosing."""
import os
import subprocess
import time


def wait_for(what, predicate, timeout=60.0, step=0.25):
    """The first true value of predicate(); AssertionError after `timeout` s."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def start_xvfb(screen="1600x1000x24"):
    """(process, display name) of a new Xvfb. It picks a free display itself
    and writes the number to a pipe, so parallel runs never share one."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as pipe:
        number = pipe.readline().decode().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number
