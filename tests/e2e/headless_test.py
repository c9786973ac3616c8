#!/usr/bin/env python3
"""scripts/headless as a terminal runs it: in a session of its own on a
pseudo-terminal, ended by a Ctrl-C typed there, which the line discipline
sends to the whole foreground process group, or by the ESC that the lines
it prints send from another terminal. The viewer must end with status 0
and take its X server with it, and those lines must work."""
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
    return ended(args, "ctrl-c") or ended(args, "escape")


def ended(args, how):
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
        print(f"FAIL ({how}): {why}\n--- the terminal:\n{out.decode(errors='replace')}",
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
    if how == "ctrl-c":
        os.write(master, b"\x03")
    else:
        # The lines it prints, as another terminal runs them.
        text = out.decode(errors="replace").replace("\r", "")
        lines = [l.strip() for l in text.splitlines() if l.strip().startswith(("export", "xdotool"))]
        if len(lines) != 2:
            return fail("no export and xdotool lines")
        r = subprocess.run(["sh", "-c", "\n".join(lines).replace("key Return", "key Escape")],
                           env=env, capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            return fail(f"the printed lines with Escape: status {r.returncode}: {r.stderr.strip()}")
    read(None, 30)
    try:
        status = p.wait(30)
    except subprocess.TimeoutExpired:
        return fail("still running 30 s after it")
    if status != 0:
        return fail(f"status {status}")
    if b"XIO" in out:
        return fail("the X server went before the viewer")
    if subprocess.run(["xwininfo", "-root"], env=xenv, capture_output=True).returncode == 0:
        return fail("Xvfb still runs")
    print(f"headless: status 0 after {how}, and Xvfb gone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
