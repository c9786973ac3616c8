#!/usr/bin/env python3
"""The built program as a user meets it: on its own Xvfb, driven by key
presses that go through the X server (xdotool), judged from screenshots.

usage: e2e.py CASE VARIANT --program PATH --title PNG --out DIR
              [--palettes XML] [--compat DIR] [--preload SO] [--focus-fault SO]
              [--seed N]
       e2e.py --list

VARIANT is classic (Debian's SDL 1.2) or compat (sdl12-compat, picked with
LD_LIBRARY_PATH=DIR). What a case saw is saved as PNGs under OUT/VARIANT/CASE.
"""
import argparse
import ctypes
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import picture  # noqa: E402

W, H = 320, 240
BAR_TOP, BAR_ROWS, BAR_LEN = 230, 3, 319
ROW = W * 3
BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)
BARS = {BLUE: "blue", RED: "red", GREEN: "green"}

SETTLE = 0.8  # a finished flame: this long with no change and no CPU
# A flame renders in a few tens of milliseconds here, too quick for a
# screenshot to see its bar. So the driver makes the machine slow, not the
# program: the process runs RUN_MS of every CYCLE_MS (SIGSTOP, SIGCONT),
# as it would on a core some twenty times slower. On a busy machine that
# throttle may wake late and a render run through between two
# screenshots: where a case must see a bar, the program stops itself there
# (Case.stops).
RUN_MS, CYCLE_MS = 2, 50
RENDER_TIMEOUT = 180  # one flame; seconds, even on a slow, busy machine
QUIT_TIMEOUT = 10  # from a quit request at idle to the exit


class Fail(Exception):
    def __init__(self, msg, shot=None):
        super().__init__(msg)
        self.shot = shot


# --- pictures -------------------------------------------------------------


class Shot:
    """A 320x240 RGB picture; path is where it was saved, if it was."""

    def __init__(self, data):
        self.data = data
        self.path = None

    def px(self, x, y):
        i = (y * W + x) * 3
        return tuple(self.data[i:i + 3])

    def outside_bar(self):
        return self.data[:BAR_TOP * ROW] + self.data[(BAR_TOP + BAR_ROWS) * ROW:]

    def bar(self):
        """The bar in rows 230-232 as (colour name, length), or None."""
        c = self.px(0, BAR_TOP)
        if c not in BARS or any(self.px(0, y) != c for y in bar_rows()):
            return None
        n = 0
        while n < W and all(self.px(n, y) == c for y in bar_rows()):
            n += 1
        return BARS[c], n

    def save(self, path):
        picture.write_png(path, W, H, self.data)
        self.path = path
        return self


def bar_rows():
    return range(BAR_TOP, BAR_TOP + BAR_ROWS)


def read_png(path):
    return Shot(picture.screen(path, W, H))


def mismatches(a, b, tol, where=None):
    """Pixels whose channels differ by more than tol (outside the bar rows
    unless where names the pixels to look at)."""
    if where is None:
        da, db = a.outside_bar(), b.outside_bar()
        where = range(len(da) // 3)
    else:
        da, db = a.data, b.data
    n = 0
    for p in where:
        i = p * 3
        if (abs(da[i] - db[i]) > tol or abs(da[i + 1] - db[i + 1]) > tol or
                abs(da[i + 2] - db[i + 2]) > tol):
            n += 1
    return n


def same(a, b, tol=4, share=0.002):
    """The same picture outside the bar rows, give or take a little."""
    if a.outside_bar() == b.outside_bar():
        return True
    return mismatches(a, b, tol) <= share * W * (H - BAR_ROWS)


def different(a, b):
    """Clearly another picture. Many flames light only a few hundred
    pixels, so a few dozen changed a lot are enough."""
    return mismatches(a, b, 24) > 50


# --- processes --------------------------------------------------------------


def run(cmd, env, timeout=20, check=True):
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise Fail(f"{' '.join(cmd)}: status {r.returncode}: {r.stderr.strip()}")
    return r


def state(pid):
    """The process's state letter (R, S, T, Z, ...), None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def gone(pid):
    """No such process, or only its exit status is left."""
    return state(pid) in (None, "Z")


HEADLESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "headless")


class Xvfb:
    """An X server of its own (scripts/headless --server), of depth bits a
    pixel."""

    def __init__(self, out, depth=24):
        self.depth = depth
        self.log = open(os.path.join(out, "xvfb.log"), "w")
        r = subprocess.run([HEADLESS, "--server", "--screen", f"{W}x{H}x{depth}"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log,
                           text=True, timeout=60)
        m = re.fullmatch(r"(:\d+) (\d+)\n", r.stdout)
        if r.returncode != 0 or not m:
            self.pid = None
            self.stop()
            raise Fail(f"Xvfb did not start; see {self.log.name}")
        self.display, self.pid = m.group(1), int(m.group(2))
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)

    def shot(self):
        """The screen, 8 bits a channel. Of a deeper screen, the top 8 bits
        of each channel: import's 8-bit values are rounded and give a pure
        blue bar of the program's as 254."""
        bits = 8 if self.depth <= 24 else 16
        r = subprocess.run(["import", "-window", "root", "-depth", str(bits), "-endian", "LSB",
                            "rgb:-"], env=self.env, capture_output=True, timeout=20)
        if r.returncode != 0 or len(r.stdout) != W * H * 3 * bits // 8:
            raise Fail(f"import failed: {r.stderr.decode().strip()}")
        return Shot(r.stdout if bits == 8 else r.stdout[1::2])

    def windows(self):
        out = run(["xwininfo", "-root", "-children"], self.env).stdout
        m = re.search(r"(\d+) child", out)
        return int(m.group(1)) if m else 0

    def stop(self):
        """Ends the server (not a child of this process: it is waited for
        by its pid)."""
        if self.pid:
            for sig, seconds in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
                try:
                    os.kill(self.pid, sig)
                except ProcessLookupError:
                    break
                deadline = time.monotonic() + seconds
                while time.monotonic() < deadline and not gone(self.pid):
                    time.sleep(0.02)
            self.pid = None
        self.log.close()


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class Program:
    """One run of pocketflame on the case's X server."""

    def __init__(self, case, env=None, display=True, tag="program", slow=True,
                 count=False, trace=None, focus_fault=False):
        """slow: on the slow machine (see RUN_MS); count: with the library's
        renders counted (see renders); trace: under strace, its log there;
        focus_fault: with a BadMatch about the window at the first render."""
        self.case, self.x = case, case.x
        e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": case.out,
             "XDG_RUNTIME_DIR": case.runtime_dir()}
        if display:
            e["DISPLAY"] = self.x.display
        if case.variant == "compat":
            e["LD_LIBRARY_PATH"] = case.args.compat
        if count:
            e["LD_PRELOAD"] = case.args.preload
        if focus_fault:
            e["LD_PRELOAD"] = case.args.focus_fault
        e.update(env or {})
        self.err_path = os.path.join(case.out, tag + ".err")
        self.err = open(self.err_path, "w")
        # Two CPUs, as on a 2-core CI machine, whatever this one has. Start
        # with the default SIGINT so SDL can catch it even when the test
        # runner was started with SIGINT ignored. A session of its own: the
        # throttle stops it, and a stopped process whose group is orphaned
        # in the runner's session (its parent there ends) gets SIGHUP.
        cpus = sorted(os.sched_getaffinity(0))[:2]

        def child():
            os.sched_setaffinity(0, cpus)
            signal.signal(signal.SIGINT, signal.SIG_DFL)

        cmd = [case.args.program]
        if trace:
            cmd = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=%file,execve,bind",
                   "--"] + cmd
        self.proc = subprocess.Popen(cmd, env=e, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.err,
                                     preexec_fn=child, start_new_session=True)
        self.pid = self.traced() if trace else self.proc.pid
        self.win = None
        self.lock, self.done = threading.Lock(), threading.Event()
        self.cycle = CYCLE_MS
        self.slow = threading.Thread(target=self.throttle, daemon=True)
        if slow:
            self.slow.start()

    def traced(self):
        """The program's pid under strace, once strace has started it (it
        starts a child of its own first)."""
        program = os.path.realpath(self.case.args.program)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                    for kid in f.read().split():
                        if os.path.realpath(f"/proc/{kid}/exe") == program:
                            return int(kid)
            except OSError:
                pass
            time.sleep(0.01)
        raise Fail(f"strace did not start the program: {self.stderr()!r}")

    def signal(self, sig):
        """Signals the process unless it has been reaped."""
        with self.lock:
            if self.proc.returncode is None:
                os.kill(self.pid, sig)

    def full_speed(self):
        """The machine slow no more: the throttle ends, the program runs."""
        self.done.set()
        if self.slow.is_alive():
            self.slow.join()

    def throttle(self):
        while not self.done.wait(RUN_MS / 1000):
            self.signal(signal.SIGSTOP)
            self.done.wait((self.cycle - RUN_MS) / 1000)
            self.signal(signal.SIGCONT)

    def cpu(self):
        """CPU seconds used so far, all threads."""
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except FileNotFoundError:
            return None
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def alive(self):
        """Reaps the process once it has ended, keeping the CPU it used."""
        with self.lock:
            if self.proc.returncode is None:
                pid, status, use = os.wait4(self.proc.pid, os.WNOHANG)
                if pid:
                    self.proc.returncode = os.waitstatus_to_exitcode(status)
                    self.used = use.ru_utime + use.ru_stime
            return self.proc.returncode is None

    def stopped(self):
        """Stopped by a signal (and not yet let go)."""
        return state(self.pid) == "T"

    def stderr(self):
        self.err.flush()
        with open(self.err_path) as f:
            return f.read()

    def renders(self):
        """How many renders the ended program started, and how many of them
        its progress hook stopped (with count)."""
        m = re.search(r"^e2e: (\d+) renders, (\d+) stopped$", self.stderr(), re.M)
        if not m:
            raise Fail(f"no count of renders; stderr: {self.stderr()!r}")
        return int(m.group(1)), int(m.group(2))

    def waits_on_fifo(self, path):
        """Whether the program has the named pipe open: it then waits for
        a writer, or reads from it."""
        fds = f"/proc/{self.pid}/fd"
        try:
            return any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds))
        except FileNotFoundError:
            return False

    def close(self):
        """Closes the window as a window manager's close button does: a
        WM_DELETE_WINDOW message, sent through Xlib."""
        win = int(self.mapped() or self.window())
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        d = x.XOpenDisplay(self.x.display.encode())
        if not d:
            raise Fail(f"cannot open {self.x.display} with Xlib")
        ev = XClientMessage(type=33, window=win, format=32,  # ClientMessage
                            message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0))
        ev.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        ok = x.XSendEvent(d, win, 0, 0, ctypes.byref(XEvent(xclient=ev)))
        x.XCloseDisplay(d)
        if not ok:
            raise Fail("XSendEvent failed")

    def destroy(self):
        """Destroys the window from another client, as xdotool windowclose
        does; no window manager asks first."""
        run(["xdotool", "windowclose", self.mapped() or self.window()], self.x.env)

    def mapped(self):
        """The program's mapped window now, if it has one: sdl12-compat may
        replace the first one it maps."""
        r = run(["xdotool", "search", "--onlyvisible", "--classname", "pocketflame"],
                self.x.env, check=False)
        return (r.stdout.split() or [None])[-1]

    def window(self):
        """The program's mapped window, once it has one; checks which SDL
        the process is running on."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.alive():
            self.win = self.mapped()
            if self.win:
                break
            time.sleep(0.05)
        if not self.win:
            raise Fail(f"no pocketflame window appeared; stderr: {self.stderr()!r}")
        with open(f"/proc/{self.pid}/maps") as f:
            maps = f.read()
        compat = self.case.args.compat + "/libSDL-1.2"
        if (self.case.variant == "compat") != (compat in maps):
            raise Fail(f"the {self.case.variant} run has the wrong SDL mapped: "
                       f"{sorted(set(re.findall(r'/[^ ]*libSDL[^ ]*', maps)))}")
        return self.win

    def focus(self):
        """Gives the window the keyboard focus."""
        if not self.win:
            self.window()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            win = self.mapped()
            if win:
                run(["xdotool", "windowfocus", win], self.x.env, check=False)
                if run(["xdotool", "getwindowfocus"], self.x.env).stdout.strip() == win:
                    self.win = win
                    return win
            time.sleep(0.05)
        raise Fail("cannot focus the pocketflame window")

    def key(self, *keys, how="key"):
        """Presses keys through XTEST, as a keyboard does, into the focused
        window. (With --window, xdotool falls back to synthetic events
        as soon as the window has lost the focus, e.g. by quitting.)"""
        self.focus()
        run(["xdotool", how] + list(keys), self.x.env)

    def wait(self, timeout, what):
        deadline = time.monotonic() + timeout
        while self.alive():
            if time.monotonic() > deadline:
                raise Fail(f"the program did not end {what} within {timeout} s",
                           self.case.keep(self.x.shot(), "not-ended"))
            time.sleep(0.01)
        return self.proc.returncode

    def stop(self):
        self.done.set()
        if self.slow.is_alive():
            self.slow.join()
        if self.alive():
            self.proc.kill()
            self.proc.wait()
        self.err.close()


# --- the cases --------------------------------------------------------------


class Case:
    def __init__(self, name, variant, args):
        self.name, self.variant, self.args = name, variant, args
        self.out = os.path.join(args.out, variant, name)
        os.makedirs(self.out, exist_ok=True)
        for f in os.listdir(self.out):
            if f.endswith((".png", ".err")):
                os.remove(os.path.join(self.out, f))
        self.x = None
        self.rendering = 0
        self.progs = []
        self.n = 0
        self.title = read_png(args.title)
        self.title.path = args.title

    def runtime_dir(self):
        d = os.path.join(self.out, "runtime")
        os.makedirs(d, mode=0o700, exist_ok=True)
        return d

    def keep(self, shot, name):
        """Saves a screenshot under the case's directory."""
        self.n += 1
        return shot.save(os.path.join(self.out, f"{self.n:02d}-{name}.png"))

    def program(self, **kw):
        p = Program(self, tag=f"program{len(self.progs) + 1}", **kw)
        self.progs.append(p)
        return p

    def fifo(self):
        path = os.path.join(self.out, "palettes.fifo")
        if os.path.exists(path):
            os.remove(path)
        os.mkfifo(path)
        return path

    # -- waiting

    def open_fifo(self, path, prog):
        """Returns a writing end once the program has opened the pipe: it
        has then put the title on the screen and waits for palettes."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and prog.alive():
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.02)
                continue
            os.set_blocking(fd, True)
            return fd
        raise Fail(f"the program never opened the palette pipe; stderr: {prog.stderr()!r}",
                   self.keep(self.x.shot(), "no-palette-read"))

    def feed(self, fd):
        with open(self.args.palettes, "rb") as f:
            os.write(fd, f.read())
        os.close(fd)

    def watch(self, prog, until, timeout, what, on_frame=None):
        """Screenshots and CPU readings of prog until until(samples) says
        so; samples are (time, cpu seconds, shot), newest last."""
        samples, deadline = [], time.monotonic() + timeout
        while time.monotonic() < deadline:
            alive = prog.alive()
            c, s = prog.cpu(), self.x.shot()
            if not alive or c is None:
                raise Fail(f"the program ended (status {prog.proc.wait()}) while "
                           f"waiting for {what}; stderr: {prog.stderr()!r}",
                           self.keep(s, "ended"))
            samples.append((time.monotonic(), c, s))
            if on_frame:
                on_frame(s)
            if until(samples):
                return samples
            samples = [t for t in samples if t[0] > samples[-1][0] - 2 * SETTLE] or samples
        t, c, s = samples[-1]
        t0, c0, _ = samples[0]
        raise Fail(f"gave up waiting for {what} after {timeout} s; at the end the program "
                   f"used {(c - c0) / (t - t0):.0%} of a core and showed "
                   f"{'a %s bar' % s.bar()[0] if s.bar() else 'no bar'}", self.keep(s, "timeout"))

    def finished(self, prog, what="a finished flame", before=None, started=False):
        """Waits through a render that has started or is about to, and
        gives what it left: the screen stays put and the process uses next
        to no CPU. before: the picture the render is to change; started:
        the render was seen under way, or a test of whether it has been."""
        busy, start, shown = started is True, prog.cpu(), before is not self.title

        def until(samples):
            nonlocal busy, shown
            t, c, s = samples[-1]
            busy = busy or (callable(started) and started())
            # A render shows a bar, and takes more CPU than any key does;
            # on a busy machine it may be over between two screenshots,
            # and then only the new picture tells (not the empty window
            # before the title).
            shown = shown or same(s, self.title)
            busy = busy or bool(s.bar()) or c - start > 0.2 or \
                (before is not None and shown and different(s, before))
            old = [x for x in samples if x[0] <= t - SETTLE]
            if not busy or not old:
                return False
            t0, c0, _ = old[-1]
            span = [x[2] for x in samples if x[0] >= t0]
            return (c - c0) < 0.05 * (t - t0) and not s.bar() and \
                all(x.data == s.data for x in span)

        return self.watch(prog, until, RENDER_TIMEOUT, what, self.catch_rendering)[-1][2]

    def stops(self, on):
        """The file whose being there makes a program with count_renders
        stop itself at its bars (e2e_stop_at_bars)."""
        path = os.path.join(self.out, "stop-at-bars")
        if on:
            open(path, "w").close()
        elif os.path.exists(path):
            os.unlink(path)
        return path

    def at_bars(self, prog, timeout):
        """The screen each time prog, run with e2e_stop_at_bars, has
        stopped itself at a render's first red or green bar, until it ends
        (count_renders.cpp). What is seen there does not hang on how busy
        the machine is."""
        deadline = time.monotonic() + timeout
        while prog.alive() and time.monotonic() < deadline:
            if prog.stopped():
                yield self.x.shot()
                prog.signal(signal.SIGCONT)
            else:
                time.sleep(0.005)

    def catch_rendering(self, s):
        """Keeps a mid-render frame for people to see: a red or green bar,
        over a flame rather than the title, partly drawn if one shows."""
        b = s.bar()
        if not b or b[0] == "blue":
            return
        score = 2 * (s.outside_bar() != self.title.outside_bar()) + \
            (0.2 * BAR_LEN < b[1] < 0.9 * BAR_LEN)
        if score >= self.rendering:
            self.rendering = score
            s.save(os.path.join(self.out, "rendering.png"))

    def still(self, prog, shot, seconds):
        """Fixed-length look: the screen stays shot and the process idle.
        Gives the share of one core used."""
        t0, c0 = time.monotonic(), prog.cpu()
        while time.monotonic() - t0 < seconds:
            s = self.x.shot()
            if s.data != shot.data:
                raise Fail("the picture changed", self.keep(s, "changed"))
            if not prog.alive():
                raise Fail(f"the program ended (status {prog.proc.wait()})")
            time.sleep(0.1)
        share = (prog.cpu() - c0) / (time.monotonic() - t0)
        if share >= 0.05:
            raise Fail(f"the idle program used {share:.1%} of a core", shot)
        return share

    def ended(self, prog, timeout, what):
        """The program ended with status 0 and took its window with it."""
        status = prog.wait(timeout, what)
        if status != 0:
            raise Fail(f"status {status} {what}; stderr: {prog.stderr()!r}")
        deadline = time.monotonic() + 10
        while self.x.windows() and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.x.windows():
            raise Fail("a window is left on the X server",
                       self.keep(self.x.shot(), "left-over"))

    # -- checks of pictures

    def check_flame(self, s, before, name):
        """A finished flame: on the whole screen, with no bar left, and a
        picture other than the one before."""
        self.keep(s, name)
        if s.bar():
            raise Fail(f"a {s.bar()[0]} bar is left on the finished flame", s)
        bright = [p for p in range(W * H)
                  if p // W not in bar_rows() and sum(self.title.data[p * 3:p * 3 + 3]) > 300]
        if mismatches(s, self.title, 8, bright) < 0.9 * len(bright):
            raise Fail("the title still shows through the flame", s)
        if not different(s, before):
            raise Fail(f"the flame is the picture from before ({before.path})", s)
        return s

    def check_title(self, s):
        """The title outside rows 230-232, an empty blue bar in columns
        0-318 of them, and the title in column 319."""
        if not same(s, self.title):
            raise Fail(f"the screen is not the title ({self.args.title})", s)
        for y in bar_rows():
            for x in range(W):
                want = BLUE if x < BAR_LEN else self.title.px(x, y)
                if max(abs(a - b) for a, b in zip(s.px(x, y), want)) > 4:
                    raise Fail(f"pixel {x},{y} is {s.px(x, y)}, not {want}", s)

    def check_light(self, p):
        """A flame shown: one thread, and no OpenGL mapped (sdl12-compat
        takes Mesa, 30 threads and 90 MB, unless told to draw in software)."""
        threads = len(os.listdir(f"/proc/{p.pid}/task"))
        with open(f"/proc/{p.pid}/maps") as f:
            gl = sorted(set(re.findall(r"/\S*(?:libGL|libEGL|/dri/)\S*", f.read())))
        if threads != 1 or gl:
            raise Fail(f"with a flame shown: {threads} threads, OpenGL mapped: {gl}")

    # ------------------------------------------------------------------------

    def case_start(self):
        """The title with an empty bar before the first genome exists, then
        the first flame without a key press, with one thread and no OpenGL,
        then ESCAPE. The window is named pocketflame, and so is its icon.
        (Also on a screen of 10 bits a channel, see DEPTHS.)"""
        fifo = self.fifo()
        p = self.program(env={"flam3_palettes": fifo})
        p.window()
        fd = self.open_fifo(fifo, p)
        names = run(["xprop", "-id", p.mapped(), "WM_NAME", "WM_ICON_NAME"], self.x.env).stdout
        want = 'WM_NAME(STRING) = "pocketflame"\nWM_ICON_NAME(STRING) = "pocketflame"\n'
        if names != want:
            raise Fail(f"the window's names are {names!r}, not {want!r}")
        s = self.x.shot()
        s.save(os.path.join(self.out, "title.png"))
        self.check_title(s)
        self.feed(fd)
        f = self.check_flame(self.finished(p, before=self.title), self.title, "first-flame")
        f.save(os.path.join(self.out, "flame.png"))
        # At depth 30 SDL 2 maps Mesa whatever it is told (5 threads): the
        # light figures are for the usual 24-bit screen.
        if self.x.depth == 24:
            self.check_light(p)
        p.key("Escape")
        self.ended(p, QUIT_TIMEOUT, "after ESCAPE")

    def case_keys(self):
        """RETURN gives another flame; its release and other keys change
        nothing, and the process sits idle."""
        p = self.program()
        p.window()
        f1 = self.check_flame(self.finished(p, before=self.title), self.title, "flame1")
        p.key("Return", how="keydown")
        f2 = self.check_flame(self.finished(p, before=f1), f1, "flame2")
        p.key("Return", how="keyup")
        self.still(p, f2, 1.5)
        p.key("a", "space", "Tab", "Up", "F1", "shift+x")
        share = self.still(p, f2, 3)
        print(f"idle with a flame shown: {share:.2%} of one core over 3 s")
        p.key("Return")
        self.check_flame(self.finished(p, before=f2), f2, "flame3")
        p.key("Escape")
        self.ended(p, QUIT_TIMEOUT, "after ESCAPE")

    def case_queued(self):
        """RETURN, RETURN, ESCAPE, RETURN pressed during the first render:
        three more flames, then the end. Counted by the backgrounds the
        renders run over: the title, then each finished flame in turn."""
        fifo = self.fifo()
        p = self.program(env={"flam3_palettes": fifo, "e2e_stop_at_bars": self.stops(True)},
                         count=True, slow=False)
        p.window()
        fd = self.open_fifo(fifo, p)
        p.key("Return", "Return", "Escape", "Return")
        self.feed(fd)
        backs = []
        for s in self.at_bars(p, 5 * RENDER_TIMEOUT):
            if s.bar() and (not backs or (s.outside_bar() != backs[-1].outside_bar() and
                                          different(s, backs[-1]))):
                backs.append(self.keep(s, f"render{len(backs) + 1}"))
        self.ended(p, 1, "after the queued keys")
        if not backs:
            raise Fail("no render seen at all")
        if not same(backs[0], self.title):
            raise Fail("the first render did not run over the title", backs[0])
        if len(backs) != 4:
            raise Fail(f"{len(backs)} renders seen, not 4 (1 + the 3 queued RETURNs): "
                       + " ".join(b.path for b in backs))

    def quit(self, how, when):
        """Ends the program by ESCAPE or by a quit from the system (a signal,
        or the window closed): while a flame is shown; in a render, which
        ESCAPE lets finish and a quit from the system abandons, with the
        RETURNs queued behind it; or while it waits for the palette pipe to
        open, where no flame has been asked for."""
        what = {"escape": "ESCAPE", "close": "a window close",
                "destroy": "the window destroyed"}.get(how) or signal.Signals(how).name

        def ask(p):
            if how == "escape":
                p.key("Escape")
            elif how == "close":
                p.close()
            elif how == "destroy":
                p.destroy()
            else:
                p.signal(how)

        def quiet(p):
            said = [line for line in p.stderr().splitlines() if not line.startswith("e2e: ")]
            if said:
                raise Fail(f"the program said {said} after {what}")

        if when == "idle":
            p = self.program()
            p.window()
            self.check_flame(self.finished(p, before=self.title), self.title, "flame")
            ask(p)
            self.ended(p, QUIT_TIMEOUT, f"after {what}")
            quiet(p)
        elif when == "opening":
            # Nobody opens the pipe for writing: the program would wait
            # for ever, and the quit must end the wait.
            fifo = self.fifo()
            p = self.program(env={"flam3_palettes": fifo})
            p.window()
            deadline = time.monotonic() + 30
            while not p.waits_on_fifo(fifo):
                if time.monotonic() > deadline or not p.alive():
                    raise Fail("the program never waited for the palette pipe; "
                               f"stderr: {p.stderr()!r}", self.keep(self.x.shot(), "no-wait"))
                time.sleep(0.02)
            ask(p)
            self.ended(p, QUIT_TIMEOUT, f"after {what} while opening the palette pipe")
            quiet(p)
        elif how == "escape":
            # Pressed once the palettes are read (the program then closes
            # the pipe), the key waits while the render goes on past the
            # blue bar. The program stops itself where its first red and
            # green bars are drawn (count_renders.cpp): the screen is
            # looked at there.
            fifo = self.fifo()
            p = self.program(env={"flam3_palettes": fifo, "e2e_stop_at_bars": self.stops(True)},
                             count=True, slow=False)
            p.window()
            fd = self.open_fifo(fifo, p)
            self.feed(fd)
            deadline = time.monotonic() + RENDER_TIMEOUT
            while p.waits_on_fifo(fifo) and time.monotonic() < deadline:
                time.sleep(0.01)
            p.key("Escape")
            seen = [s for s in self.at_bars(p, RENDER_TIMEOUT)
                    if (s.bar() or ("blue",))[0] != "blue"]
            self.ended(p, 0, f"after {what}")
            print(f"{len(seen)} of the render's first red and green bars shown after ESCAPE")
            # On sdl12-compat a change of the bar shows at once only if it
            # is sent twice.
            if not seen:
                raise Fail("no red or green bar showed in the render")
            # The count says that the render was not stopped.
            if p.renders() != (1, 0):
                raise Fail(f"the render stopped at ESCAPE: {len(seen)} red or green bars "
                           f"after it, (renders, stopped) {p.renders()}")
        else:
            # The second render stops the program where it has drawn its
            # first red bar, over the first flame: the 30 RETURNs and the
            # quit come in while it is stopped there, in the render.
            p = self.program(count=True, env={"e2e_stop_at_bars": self.stops(False)})
            p.window()
            f = self.check_flame(self.finished(p, before=self.title), self.title, "flame")
            p.full_speed()
            self.stops(True)
            p.key("Return")
            deadline = time.monotonic() + RENDER_TIMEOUT
            while not p.stopped():
                if time.monotonic() > deadline or not p.alive():
                    raise Fail("the second render drew no red bar",
                               self.keep(self.x.shot(), "no-bar"))
                time.sleep(0.005)
            self.stops(False)
            s = self.keep(self.x.shot(), "rendering")
            if not (s.bar() and same(s, f)):
                raise Fail("the second render's bar is not over the first flame", s)
            p.key(*["Return"] * 30)
            self.keep(self.x.shot(), "asking")
            ask(p)
            p.signal(signal.SIGCONT)
            self.ended(p, QUIT_TIMEOUT, f"after {what} in a render, 30 RETURNs queued")
            quiet(p)
            # The hook stops the render unless the quit came in after its
            # last call (the library's final filtering calls none).
            n, stopped = p.renders()
            print(f"{n} renders started, {stopped} stopped, before {what} ended the program")
            if n > 4 or stopped > 1:
                raise Fail(f"{n} renders, {stopped} stopped: the RETURNs queued before "
                           f"{what} rendered")

    def nodisplay(self, env):
        """No display and no driver named (an empty name names none): one
        line, status 1."""
        p = self.program(display=False, env=env)
        status = p.wait(30, "without a display")
        err = p.stderr()
        if status != 1 or not re.fullmatch(r"pocketflame: cannot open the display: .+\n", err):
            raise Fail(f"status {status}, stderr {err!r}; want 1 and one line "
                       "'pocketflame: cannot open the display: ...'")

    def flood(self, delay):
        """A hundred RETURNs and an ESCAPE pressed while the palette pipe
        holds the start, 202 events where SDL's queue holds 128: each
        RETURN renders a flame, and then ESCAPE ends the program. xdotool
        sleeps half the delay after a press and half after its release: at
        10 ms a release and the next press are 5 ms apart, closer than a
        person's come, and SDL takes only 2 ms for the key's auto-repeat."""
        fifo = self.fifo()
        p = self.program(env={"flam3_palettes": fifo}, slow=False, count=True)
        p.window()
        fd = self.open_fifo(fifo, p)
        p.key("--delay", str(delay), *["Return"] * 100 + ["Escape"])
        self.feed(fd)
        self.ended(p, RENDER_TIMEOUT, "after the 100 RETURNs and ESCAPE")
        n, stopped = p.renders()
        if (n, stopped) != (101, 0):
            raise Fail(f"{n} renders, {stopped} stopped; want 101 (the first and one for "
                       "each RETURN), none stopped")

    def lost(self, how):
        """The display lost while a flame is shown: the program's client
        killed (xkill) or the X server gone. One line of ours, status 1."""
        p = self.program()
        p.window()
        self.check_flame(self.finished(p, before=self.title), self.title, "flame")
        if how == "xkill":
            run(["xkill", "-id", p.mapped()], self.x.env)
        else:
            self.x.kill()
        status = p.wait(QUIT_TIMEOUT, "with the display lost")
        err = p.stderr()
        if status != 1 or not re.fullmatch(r"pocketflame: [^\n]+\n", err):
            raise Fail(f"status {status}, stderr {err!r}; want 1 and one line "
                       "'pocketflame: ...'")

    def case_lost_opening(self):
        """The display lost while SDL opens it: the program's first
        connection is cut right after the server's greeting, in XOpenDisplay
        under SDL_Init, where the libraries' stderr is hushed. Our one line,
        status 1."""
        real = "\0/tmp/.X11-unix/X" + self.x.display[1:]
        lsn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for n in range(600, 700):  # a free display, in the abstract namespace
            try:
                lsn.bind(f"\0/tmp/.X11-unix/X{n}")
                break
            except OSError:
                continue
        lsn.listen(4)

        def relay():
            while True:
                try:
                    c, _ = lsn.accept()
                except OSError:
                    return
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(real)
                c.settimeout(10)
                s.settimeout(10)
                try:
                    s.sendall(c.recv(65536))  # the client's greeting
                    c.sendall(s.recv(65536))  # the server's, then the end
                except OSError:
                    pass
                c.close()
                s.close()

        threading.Thread(target=relay, daemon=True).start()
        p = self.program(env={"DISPLAY": f":{n}"}, slow=False)
        status = p.wait(QUIT_TIMEOUT, "with the display lost as it opened")
        lsn.close()
        err = p.stderr()
        if status != 1 or not re.fullmatch(r"pocketflame: [^\n]+\n", err):
            raise Fail(f"status {status}, stderr {err!r}; want 1 and one line "
                       "'pocketflame: ...'")

    def case_held_at_start(self):
        """ESCAPE held down as the program starts, the server repeating it
        through the first render, and then let go: no press; the first
        flame comes and stays. (A press after it, on SDL 1.2, now and then
        reaches the program neither as a press nor as a release: SIGTERM
        ends it.)"""
        run(["xdotool", "keydown", "Escape"], self.x.env)
        # The program stops itself at its first bar (count_renders.cpp):
        # the render is known to have run, however fast it was over.
        p = self.program(count=True, env={"e2e_stop_at_bars": self.stops(True)})
        p.window()
        p.focus()
        deadline = time.monotonic() + RENDER_TIMEOUT
        while not p.stopped():
            if not p.alive() or time.monotonic() > deadline:
                raise Fail("the first render never drew its bar")
            time.sleep(0.005)
        self.stops(False)
        p.signal(signal.SIGCONT)
        f = self.check_flame(self.finished(p, started=True), self.title, "flame")
        run(["xdotool", "keyup", "Escape"], self.x.env)
        self.still(p, f, 1)
        p.signal(signal.SIGTERM)
        self.ended(p, QUIT_TIMEOUT, "after SIGTERM")

    def case_badmatch(self):
        """An X error about the window that does not mean it is gone (a
        BadMatch from focusing it unmapped, at the first render): the
        program goes on, and ESCAPE ends it."""
        p = self.program(focus_fault=True)
        p.window()
        # The window is unmapped and mapped again at the first render (a
        # preview), and the title it had need not show again: on a busy
        # machine neither the title nor the render's bar may be seen before
        # the flame. The preload's line says the render has begun.
        focused = lambda: "e2e: focused the unmapped window" in p.stderr()
        self.check_flame(self.finished(p, before=self.title, started=focused),
                         self.title, "flame")
        if not focused():
            raise Fail(f"the window was not focused unmapped: {p.stderr()!r}")
        p.key("Escape")
        self.ended(p, QUIT_TIMEOUT, "after ESCAPE")
        said = [line for line in p.stderr().splitlines() if not line.startswith("e2e: ")]
        if said:
            raise Fail(f"the program said {said}")

    def case_held(self):
        """RETURN held down for a second, the server repeating it, and
        ESCAPE, while the palette pipe holds the start: one key press, one
        flame more."""
        fifo = self.fifo()
        p = self.program(env={"flam3_palettes": fifo}, slow=False, count=True)
        p.window()
        fd = self.open_fifo(fifo, p)
        p.key("Return", how="keydown")
        time.sleep(1)
        p.key("Return", how="keyup")
        p.key("Escape")
        self.feed(fd)
        self.ended(p, RENDER_TIMEOUT, "after ESCAPE")
        if p.renders() != (2, 0):
            raise Fail(f"(renders, stopped) {p.renders()}, not (2, 0)")

    def case_expose(self):
        """A window unmapped and mapped again shows its flame again."""
        p = self.program()
        p.window()
        f = self.check_flame(self.finished(p, before=self.title), self.title, "flame")
        win = p.mapped()
        run(["xdotool", "windowunmap", "--sync", win], self.x.env)
        run(["xdotool", "windowmap", "--sync", win], self.x.env)
        deadline = time.monotonic() + QUIT_TIMEOUT
        while not same(s := self.x.shot(), f):
            if time.monotonic() > deadline:
                raise Fail("the flame did not come back", self.keep(s, "mapped-again"))
            time.sleep(0.1)
        self.keep(s, "mapped-again")
        p.key("Escape")
        self.ended(p, QUIT_TIMEOUT, "after ESCAPE")

    def case_files(self):
        """Two flames and ESCAPE under strace: no path opened for writing
        outside /dev, no file made, changed, moved or removed, no socket
        bound to a path, and no program started but this one."""
        log = os.path.join(self.out, "strace.log")
        p = self.program(trace=log)
        p.window()
        f1 = self.check_flame(self.finished(p, before=self.title), self.title, "flame1")
        p.key("Return")
        self.check_flame(self.finished(p, before=f1), f1, "flame2")
        p.key("Escape")
        self.ended(p, QUIT_TIMEOUT, "after ESCAPE")
        changes = {"creat", "mkdir", "mkdirat", "mknod", "mknodat", "rename", "renameat",
                   "renameat2", "link", "linkat", "symlink", "symlinkat", "unlink", "unlinkat",
                   "rmdir", "truncate", "chmod", "fchmodat", "chown", "lchown", "fchownat",
                   "utime", "utimes", "utimensat", "futimesat", "setxattr", "lsetxattr",
                   "removexattr", "lremovexattr"}
        bad, execs = [], 0
        with open(log) as f:
            for line in f:
                m = re.match(r"\d+ +(\w+)\(", line)
                if not m:
                    continue
                call = m.group(1)
                path = (re.findall(r'"([^"]*)"', line) or [""])[0]
                if call == "execve":
                    execs += 1
                    bad += [line] if execs > 1 else []
                elif call in ("open", "openat", "openat2"):
                    if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", line) and \
                            (not path.startswith("/dev/") or path.startswith("/dev/shm/")):
                        bad.append(line)
                elif call in changes or (call == "bind" and 'sun_path="' in line):
                    bad.append(line)
        if bad:
            raise Fail(f"{len(bad)} calls that write or start programs (see {log}): "
                       + "".join(bad[:5]))

    def palettes(self, content):
        """Palettes that cannot be read: the library says why, the program
        says what it needs, status 1, and no flame ever shows."""
        path = os.path.join(self.out, "palettes.xml")
        if os.path.exists(path):
            os.remove(path)
        if content is not None:
            with open(path, "w") as f:
                f.write(content)
        p = self.program(env={"flam3_palettes": path})
        deadline = time.monotonic() + 30
        while p.alive() and time.monotonic() < deadline:
            s = self.x.shot()
            if s.outside_bar() != self.title.outside_bar() and not same(s, self.title) \
                    and any(v for v in s.data):
                raise Fail("something other than the title showed", self.keep(s, "seen"))
        status = p.wait(1, "with unreadable palettes")
        lines = p.stderr().splitlines()
        ours = "pocketflame: no flame palettes could be read (see flam3_palettes)"
        if status != 1 or not lines or not lines[-1].startswith(ours):
            raise Fail(f"status {status}, stderr {lines}; want 1 and last line {ours!r}...")
        if content is None and path not in lines[-1]:
            raise Fail(f"the program did not say which file it could not open: {lines}")

    def case_seed(self):
        """With seed and isaac_seed, every flame is the same one: RETURN
        renders it again, and another run shows it too."""
        env = {"seed": self.args.seed, "isaac_seed": self.args.seed}
        p = self.program(env=dict(env, e2e_stop_at_bars=self.stops(False)), count=True)
        p.window()
        f1 = self.check_flame(self.finished(p, before=self.title), self.title, "run1-flame1")
        f1.save(os.path.join(self.out, "flame.png"))
        # The same picture again: a render over it is seen where the
        # program stops itself at its bars, which also gives the frame of
        # the bar over the first flame.
        p.full_speed()
        self.stops(True)
        p.key("Return")
        for s in self.at_bars(p, RENDER_TIMEOUT):
            self.catch_rendering(s)
            if s.bar():
                break
        else:
            raise Fail("the second render drew no red or green bar", self.keep(self.x.shot(), "no-bar"))
        self.stops(False)
        p.signal(signal.SIGCONT)
        f2 = self.keep(self.finished(p, "the same flame again", started=True), "run1-flame2")
        p.key("Escape")
        self.ended(p, QUIT_TIMEOUT, "after ESCAPE")
        if not os.path.exists(os.path.join(self.out, "rendering.png")):
            print("no mid-render frame caught for rendering.png")
        if not same(f1, f2):
            raise Fail(f"RETURN gave another flame (first {f1.path})", f2)
        q = self.program(env=env)
        q.window()
        g = self.keep(self.finished(q, before=self.title), "run2-flame1")
        q.key("Escape")
        self.ended(q, QUIT_TIMEOUT, "after ESCAPE")
        if not same(f1, g):
            raise Fail(f"the second run shows another flame (first {f1.path})", g)


CASES = {
    "start": Case.case_start,
    "start.depth30": Case.case_start,
    "keys": Case.case_keys,
    "queued": Case.case_queued,
    "quit.sigterm": lambda c: c.quit(signal.SIGTERM, "idle"),
    "quit.sigint": lambda c: c.quit(signal.SIGINT, "idle"),
    "quit.escape-rendering": lambda c: c.quit("escape", "render"),
    "quit.sigterm-rendering": lambda c: c.quit(signal.SIGTERM, "render"),
    "quit.sigint-rendering": lambda c: c.quit(signal.SIGINT, "render"),
    "quit.close": lambda c: c.quit("close", "idle"),
    "quit.close-rendering": lambda c: c.quit("close", "render"),
    "quit.sigterm-opening": lambda c: c.quit(signal.SIGTERM, "opening"),
    "quit.sigint-opening": lambda c: c.quit(signal.SIGINT, "opening"),
    "quit.close-opening": lambda c: c.quit("close", "opening"),
    "quit.escape-opening": lambda c: c.quit("escape", "opening"),
    "quit.destroy": lambda c: c.quit("destroy", "idle"),
    "quit.destroy-rendering": lambda c: c.quit("destroy", "render"),
    "quit.destroy-opening": lambda c: c.quit("destroy", "opening"),
    "flood": lambda c: c.flood(12),  # xdotool's own delay, in ms
    "flood.5ms": lambda c: c.flood(10),
    "lost.xkill": lambda c: c.lost("xkill"),
    "lost.server": lambda c: c.lost("server"),
    "lost.opening": Case.case_lost_opening,
    "badmatch": Case.case_badmatch,
    "held": Case.case_held,
    "held.at-start": Case.case_held_at_start,
    "expose": Case.case_expose,
    "files": Case.case_files,
    "nodisplay": lambda c: c.nodisplay({}),
    "nodisplay.empty-driver": lambda c: c.nodisplay({"SDL_VIDEODRIVER": ""}),
    "palettes.missing": lambda c: c.palettes(None),
    "palettes.empty": lambda c: c.palettes(""),
    "palettes.none": lambda c: c.palettes("<palettes>\n</palettes>\n"),
    "seed": Case.case_seed,
}

# The cases whose X server is not of depth 24.
DEPTHS = {"start.depth30": 30}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", nargs="?")
    ap.add_argument("variant", nargs="?", choices=("classic", "compat"))
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--program")
    ap.add_argument("--title")
    ap.add_argument("--palettes", default="/usr/share/flam3/flam3-palettes.xml")
    ap.add_argument("--compat", default="/usr/lib/x86_64-linux-gnu/sdl12-compat")
    ap.add_argument("--preload")  # the library that counts renders
    ap.add_argument("--focus-fault")  # the one that makes a BadMatch
    ap.add_argument("--seed", default="21")  # a flame that looks good
    ap.add_argument("--out")
    args = ap.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    if args.case not in CASES or not (args.variant and args.program and args.title and args.out):
        ap.error("need CASE VARIANT --program --title --out")
    for tool in ("Xvfb", "xdotool", "import", "xwininfo", "xprop", "strace", "xkill"):
        if not any(os.access(os.path.join(d, tool), os.X_OK)
                   for d in os.environ.get("PATH", "").split(":")):
            print(f"e2e: {tool} is missing; scripts/deps e2e installs it", file=sys.stderr)
            return 1
    case = Case(args.case, args.variant, args)
    try:
        case.x = Xvfb(case.out, DEPTHS.get(args.case, 24))
        CASES[args.case](case)
    except Fail as e:
        print(f"FAIL {args.variant}.{args.case}: {e}", file=sys.stderr)
        if e.shot is not None:
            if e.shot.path is None:
                case.keep(e.shot, "failed")
            print(f"  saw: {e.shot.path}", file=sys.stderr)
        print(f"  screenshots and logs: {case.out}", file=sys.stderr)
        return 1
    finally:
        for p in case.progs:
            p.stop()
        if case.x:
            case.x.stop()
    print(f"ok {args.variant}.{args.case}; screenshots in {case.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
