#!/usr/bin/env python3
"""scripts/headless as a terminal runs it: in a session of its own on a
pseudo-terminal, ended by a Ctrl-C typed there, which the line discipline
sends to the whole foreground process group. The viewer must end with
status 0 and take its X server with it."""
import argparse
import fcntl
import os
import re
import select
import subprocess
import sys
import tempfile
import termios
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--program", required=True)
    args = ap.parse_args()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "HOME": tempfile.mkdtemp(prefix="headless-")}
    master, slave = os.openpty()

    def terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen([args.script, args.program], env=env, stdin=slave, stdout=slave,
                         stderr=slave, preexec_fn=terminal)
    os.close(slave)
    out = b""

    def read(until, seconds):
        nonlocal out
        deadline = time.monotonic() + seconds
        while (until is None or until not in out) and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: nothing has the terminal open any more
                    return
                if not chunk:
                    return
                out += chunk

    def fail(why):
        print(f"FAIL: {why}\n--- the terminal:\n{out.decode(errors='replace')}",
              file=sys.stderr)
        p.kill()
        return 1

    read(b"Ctrl-C here quits.", 60)
    m = re.search(rb"X display (:\d+)", out)
    if not m:
        return fail("no display named")
    xenv = dict(env, DISPLAY=m.group(1).decode())
    deadline = time.monotonic() + 30
    while subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "pocketflame"],
                         env=xenv, capture_output=True).returncode != 0:
        if time.monotonic() > deadline or p.poll() is not None:
            return fail("the viewer's window did not come up")
        time.sleep(0.1)
    os.write(master, b"\x03")
    read(None, 30)
    try:
        status = p.wait(30)
    except subprocess.TimeoutExpired:
        return fail("still running 30 s after Ctrl-C")
    if status != 0:
        return fail(f"status {status} after Ctrl-C")
    if b"XIO" in out:
        return fail("the X server went before the viewer")
    if subprocess.run(["xwininfo", "-root"], env=xenv, capture_output=True).returncode == 0:
        return fail("Xvfb still runs")
    print("headless: status 0 after Ctrl-C, and Xvfb gone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
