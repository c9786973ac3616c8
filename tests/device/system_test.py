#!/usr/bin/env python3
"""The handheld whole, in full-system emulation: device/system-test runs this.

Each case boots the emulated handheld (qemu-system-mipsel, Malta, a 24Kc
core without FPU) from the initramfs that device/system-test made, drives
the program through QMP (screendump, send-key) and the serial port (the
guest's /init reports there and takes commands), and judges the screen and
the exit status. The cases run in parallel, as many as there are CPUs.

The guest's clock counts its instructions (QEMU's -icount), and the
screen is looked at from inside it, on that clock: tests/device/fbwatch
stops the program each time the screen shows something new and says so,
and the test dumps the screen then and lets the program go on. So every
phase of a render is seen and judged, however busy this machine is.
"""
import argparse
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import picture  # noqa: E402

W, H = 320, 240
BAR = range(230, 233)
BAR_LEN = 319
BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)
NAMES = {BLUE: "blue", RED: "red", GREEN: "green"}
WAIT = 240  # seconds for any one step; a loaded 2-core machine is slow
# 4 ns an instruction: the guest's clock runs as a 250 MHz core's would,
# about what a flame takes on a handheld.
ICOUNT = "shift=2,sleep=on"


class Fail(Exception):
	pass


def read_pic(path):
	try:
		w, h, data = picture.read(path)
	except picture.Bad as e:
		raise Fail(str(e))
	rows = [data[y * w * 3:(y + 1) * w * 3] for y in range(h)]
	if (w, h) == (W, 2 * H) and not any(any(r) for r in rows[H:]):
		# The cirrus mode is doublescan: QEMU shows its 240 lines in the top half.
		rows = rows[:H]
	return Pic(w, len(rows), rows)


class Pic:
	def __init__(self, w, h, rows):
		self.w, self.h, self.rows = w, h, rows

	def px(self, x, y):
		r = self.rows[y]
		return tuple(r[3 * x:3 * x + 3])

	def depth(self):
		"""16 when every pixel is 5-6-5 as it reaches QEMU's picture (the
		top bits repeated below), else 24."""
		for r in self.rows:
			for i in range(0, len(r), 3):
				if r[i] & 7 != r[i] >> 5 or r[i + 1] & 3 != r[i + 1] >> 6 or r[i + 2] & 7 != r[i + 2] >> 5:
					return 24
		return 16

	def bar_hash(self, depth):
		"""fbwatch's hash of the bar's rows, from the framebuffer's pixel
		values as this picture shows them."""
		h = 2166136261
		for y in BAR:
			r = self.rows[y]
			for i in range(0, len(r), 3):
				if depth == 16:
					v = (r[i] >> 3) << 11 | (r[i + 1] >> 2) << 5 | r[i + 2] >> 3
				else:
					v = r[i] << 16 | r[i + 1] << 8 | r[i + 2]
				h = ((h ^ v) * 16777619) & 0xffffffff
		return h

	def save_png(self, path):
		picture.write_png(path, self.w, self.h, b"".join(self.rows))


def same_row(a, b, tol):
	if a == b:
		return True
	if tol == 0 or len(a) != len(b):
		return False
	return all(abs(p - q) <= tol for p, q in zip(a, b))


def same_outside_bar(p, ref, tol):
	"""The picture equals ref on every row but the bar's."""
	if (p.w, p.h) != (ref.w, ref.h):
		return False
	return all(same_row(p.rows[y], ref.rows[y], tol) for y in range(p.h) if y not in BAR)


def near(c, d, tol):
	return all(abs(a - b) <= tol for a, b in zip(c, d))


def bar(p, bg, tol):
	"""The bar over background bg: (colour, length), (None, 0) when the
	bar rows show the background, or a string saying what is wrong."""
	if (p.w, p.h) != (W, H):
		return "a %dx%d screen" % (p.w, p.h)
	found = None
	for y in BAR:
		c = p.px(0, y)
		colour = next((k for k in NAMES if near(c, k, tol)), None)
		n = 0
		if colour:
			while n < W and near(p.px(n, y), colour, tol) and not near(p.px(n, y), bg.px(n, y), 0):
				n += 1
		# A bar of the background's own colour shows as no bar where they meet.
		if not same_row(p.rows[y][3 * n:], bg.rows[y][3 * n:], tol):
			return "row %d: not a bar over the background" % y
		this = (colour if n else None, n)
		if found and this != found:
			return "rows 230-232 differ"
		found = this
	return found


class Guest:
	"""One emulated handheld: qemu with QMP on a socket and the serial port
	on a pipe."""

	def __init__(self, args, name, append, vga="std", mem=256):
		self.args, self.name = args, name
		self.depth = 16 if vga == "cirrus" else 32
		self.dir = os.path.join(args.out, name)
		shutil.rmtree(self.dir, ignore_errors=True)
		os.makedirs(self.dir)
		self.lines = queue.Queue()
		self.seen = []
		self.log = open(os.path.join(self.dir, "serial.log"), "wb")
		sock = os.path.join(self.dir, "qmp.sock")
		video = ["-vga", "cirrus"] if vga == "cirrus" else [
			"-vga", "none", "-device", "VGA,xres=%d,yres=%d" % (W, H)]
		cmd = ["qemu-system-mipsel", "-M", "malta", "-cpu", "24Kc", "-m", str(mem),
			# The real-time clock on the guest's clock too: the kernel
			# measures its core's speed against it.
			"-icount", ICOUNT, "-rtc", "clock=vm",
			"-nic", "none", "-display", "none", *video,
			"-kernel", args.kernel, "-initrd", args.initrd,
			# Without nokaslr the kernel sometimes moves itself over the
			# initramfs when RAM is short.
			"-append", "console=ttyS0 quiet nokaslr " + append,
			"-qmp", "unix:%s,server=on,wait=off" % sock,
			"-chardev", "stdio,id=s,signal=off", "-serial", "chardev:s"]
		self.t0 = time.monotonic()
		self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
			stderr=subprocess.STDOUT)
		threading.Thread(target=self._serial, daemon=True).start()
		for _ in range(100):
			try:
				self.qmp = socket.socket(socket.AF_UNIX)
				self.qmp.connect(sock)
				break
			except OSError:
				time.sleep(0.05)
		else:
			raise Fail("no QMP socket")
		self.qf = self.qmp.makefile("rw")
		self.qf.readline()
		self.cmd("qmp_capabilities")
		self.n = 0

	def _serial(self):
		for raw in self.proc.stdout:
			if not self.log.closed:
				self.log.write(raw)
				self.log.flush()
			line = raw.decode("latin-1").replace("\0", "").strip()
			if line.startswith("@@ "):
				self.lines.put((time.monotonic(), line[3:]))
			elif "Kernel panic" in line or "Initramfs unpacking failed" in line:
				self.lines.put((time.monotonic(), "panic " + line))
		self.lines.put((time.monotonic(), None))

	def cmd(self, name, **arguments):
		msg = {"execute": name}
		if arguments:
			msg["arguments"] = arguments
		try:
			self.qf.write(json.dumps(msg) + "\n")
			self.qf.flush()
			while True:
				r = json.loads(self.qf.readline())
				if "error" in r or "return" in r:
					break
		except (OSError, ValueError) as e:
			raise self.stopped(e)
		if "error" in r:
			raise Fail("%s: %s" % (name, r["error"]))
		return r["return"]

	def errors(self):
		errs = [l[4:] for l in self.seen if l.startswith("err ")]
		return " (it wrote: %s)" % " / ".join(errs) if errs else ""

	def stopped(self, e):
		"""What /init said when the guest went away under the test."""
		try:
			while True:
				t, line = self.lines.get(timeout=5)
				if line is None:
					break
				self.seen.append(line)
		except queue.Empty:
			pass
		ex = [l for l in self.seen if l.startswith("exit ")]
		return Fail("the guest stopped (%s); the program's %s%s" % (
			type(e).__name__, ex[0] if ex else "exit status never came", self.errors()))

	def now(self):
		return time.monotonic() - self.t0

	def dump(self):
		self.n += 1
		path = os.path.join(self.dir, "screen.ppm")
		self.cmd("screendump", filename=path)
		return read_pic(path)

	def look(self, timeout=WAIT):
		"""The screen at fbwatch's next look, while the program waits:
		(picture, "bar" or "still")."""
		m = self.expect(r"look (\w+) ([0-9a-f]{8})", timeout, look=True)
		want = int(m.group(2), 16)
		# The display may show a framebuffer's change a moment late.
		for _ in range(100):
			p = self.dump()
			if (p.w, p.h) == (W, H) and p.bar_hash(self.depth) == want:
				break
			time.sleep(0.01)
		else:
			raise Fail("the screen dump never showed the bar's rows that the guest saw")
		self.send("go")
		return p, m.group(1)

	def keys(self, *names):
		for k in names:
			self.cmd("send-key", keys=[{"type": "qcode", "data": k}])

	def send(self, text):
		try:
			self.proc.stdin.write(text.encode() + b"\n")
			self.proc.stdin.flush()
		except OSError as e:
			raise self.stopped(e)

	def expect(self, pattern, timeout=WAIT, look=False):
		"""The next /init line matching pattern (lines before it are kept
		in self.seen). Looks of fbwatch's on the way are let go unless
		look says they are what is waited for; a kernel panic ends the
		wait."""
		end = time.monotonic() + timeout
		while True:
			try:
				t, line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
			except queue.Empty:
				raise Fail("no %r from /init in %d s" % (pattern, timeout))
			if line is None:
				raise Fail("the guest stopped before %r" % pattern)
			if line.startswith("look ") and not look:
				self.send("go")
				continue
			self.seen.append(line)
			m = re.match(pattern, line)
			if m:
				return m
			if line.startswith("panic "):
				raise Fail("before %r: %s" % (pattern, line[6:]))

	def poll(self, judge, what, timeout=WAIT):
		"""The screen at each look until judge(picture) is true."""
		end = time.monotonic() + timeout
		while True:
			try:
				p, _ = self.look(max(0.0, end - time.monotonic()))
			except Fail as e:
				raise Fail("%s not seen: %s" % (what, e))
			if judge(p):
				return p

	def close(self):
		try:
			self.proc.kill()
		except OSError:
			pass
		self.proc.wait()
		self.log.close()


class Run:
	"""What the cases found: results, figures, pictures."""

	def __init__(self):
		self.lock = threading.Lock()
		self.results = {}
		self.figures = []
		self.shots = {}

	def figure(self, text):
		with self.lock:
			self.figures.append(text)
		print("  " + text, flush=True)


# --- what the cases share ---------------------------------------------------


def title_shown(g, title, tol):
	"""Waits for the title with the full blue bar; returns (picture, time)."""
	def judge(p):
		return same_outside_bar(p, title, tol) and bar(p, title, tol) == (BLUE, BAR_LEN)
	p = g.poll(judge, "the title with the full blue bar")
	return p, g.now()


def render(g, bg, tol, shots=None, judge_bar=True, after_title=False):
	"""Follows one render over background bg to its finished flame: the bar
	must go through its colours in order (blue, red, green), green only
	growing, and the rest of the screen stay bg. Finished is a new picture
	at a still look (a copy of the flame to the screen is then whole), or,
	for a seeded flame drawn over itself, the bar gone after green.
	after_title: the title's full blue bar, which title_shown saw, was this
	render's blue. judge_bar=False follows only the picture above the bar
	(the next render's bar may already be over it).
	Returns it and the colours seen."""
	seen = [BLUE] if after_title else []
	order = [BLUE, RED, GREEN]
	last = None
	while True:
		try:
			p, kind = g.look()
		except Fail as e:
			raise Fail("no finished flame: %s" % e)
		new = not same_outside_bar(p, bg, tol)
		if new:
			# A look at the bar while the flame is being copied to the
			# screen shows part of it.
			if kind == "still":
				break
			continue
		if not judge_bar:
			continue
		b = bar(p, bg, tol)
		if isinstance(b, str):
			raise Fail("while rendering: " + b)
		colour, n = b
		if not colour:
			# A seeded flame over itself: finished when the green bar is gone.
			if kind == "still" and seen and seen[-1] == GREEN:
				break
			continue
		if seen and order.index(colour) < order.index(seen[-1]):
			raise Fail("the bar went %s after %s" % (NAMES[colour], NAMES[seen[-1]]))
		if not seen or seen[-1] != colour:
			seen.append(colour)
			last = None
		# The red bar follows the library's estimate, which may rise.
		if last is not None and colour == GREEN and n < last:
			raise Fail("the green bar shrank (%d to %d columns)" % (last, n))
		last = n
		if shots is not None and colour != BLUE:
			# For the pictures: the red bar and the green one nearest half way.
			k = NAMES[colour]
			if abs(n - 160) < shots.get(k + " off", 999):
				shots[k], shots[k + " off"] = p, abs(n - 160)
	names = [NAMES[c] for c in seen]
	if judge_bar and names != ["blue", "red", "green"]:
		raise Fail("bar colours seen: %s" % ", ".join(names or ["none"]))
	return p, names


# The guest's busybox is Debian's hard-float build: each process /init
# starts costs the kernel's FPU emulator some dozens of instructions. A
# soft-float program adds none; a hard-float one, hundreds of millions a
# flame (and runs, 15 times slower).
FPU_NOISE = 100000


def exited(g, status):
	"""The program's exit status, and the FPU instructions the kernel
	emulated while it ran: the handheld's core has no FPU."""
	m = g.expect(r"exit (\d+) ([\d.]+)")
	if int(m.group(1)) != status:
		raise Fail("status %s, not %d%s" % (m.group(1), status, g.errors()))
	before = next(int(l.split()[1]) for l in g.seen if l.startswith("fpu "))
	after = int(g.expect(r"fpu (\d+)").group(1))
	if after - before > FPU_NOISE:
		raise Fail("the kernel emulated %d FPU instructions while the program ran"
			% (after - before))
	return float(m.group(2))


def hwm(g):
	m = g.expect(r"hwm VmHWM:\s*(\d+) kB")
	return int(m.group(1))


def console_usable(g):
	"""After the program: the console shows text, and the keyboard gives
	lines, not raw scancodes or keys left over from the program."""
	g.expect("ready")
	time.sleep(0.5)
	p = g.dump()
	lit = 0
	for y in range(p.h):
		r = p.rows[y]
		for i in range(0, len(r), 3):
			c = r[i:i + 3]
			if c[0] or c[1] or c[2]:
				if max(c) - min(c) > 16:
					raise Fail("after the exit the screen shows a picture, not the text console")
				lit += 1
	if lit < 50:
		raise Fail("after the exit the screen shows no text")
	g.keys("o", "k", "ret")
	m = g.expect(r"typed \[(.*)\]", timeout=60)
	if m.group(1) != "ok":
		raise Fail("the console read %r for the keys o, k, RETURN" % m.group(1))
	return p


# --- the cases --------------------------------------------------------------

SEEDED = "seed=21 isaac_seed=ci"


def case_fb32(a, run):
	"""title, bar colours, the golden flame twice, RETURN over the last, ESC"""
	g = Guest(a, "fb32", SEEDED)
	try:
		title, t_title = title_shown(g, a.title_pic, 0)
		shots = {"title": title}
		flame, names = render(g, a.title_pic, 0, shots=shots, after_title=True)
		t_flame = g.now()
		shots["flame"] = flame
		if a.renew:
			flame.save_png(a.golden)
			a.golden_pic = flame
		elif flame.rows != a.golden_pic.rows:
			flame.save_png(os.path.join(g.dir, "flame.png"))
			raise Fail("the seeded flame differs from %s (see %s/flame.png)" % (a.golden, g.dir))
		g.keys("ret")
		second, names2 = render(g, flame, 0)
		if second.rows != flame.rows:
			raise Fail("the second seeded flame differs from the first")
		g.keys("esc")
		exited(g, 0)
		kb = hwm(g)
		console_usable(g)
		with run.lock:
			run.shots.update(shots)
		run.figure("fb32: boot to title %.1f s, title to flame %.1f s, peak memory (VmHWM) %d kB"
			% (t_title, t_flame - t_title, kb))
		run.fb32 = (t_title, t_flame - t_title, kb)
		return "title %.1f s, flame %.1f s later; bars %s, then %s" % (
			t_title, t_flame - t_title, "/".join(names), "/".join(names2))
	finally:
		g.close()


def case_keys(a, run):
	"""three RETURNs and an ESC at once: three more flames, then status 0"""
	g = Guest(a, "keys", "")
	try:
		title_shown(g, a.title_pic, 0)
		# Any flame: its bar is the seeded cases' to judge (a random
		# flame's density estimation may be over between two looks).
		flame, _ = render(g, a.title_pic, 0, judge_bar=False)
		g.keys("ret", "ret", "ret", "esc")
		# Each flame shows only for a moment before the next render's bar
		# goes over it: what counts is the picture above the bar.
		flames = [flame]
		for i in range(2):
			nxt, _ = render(g, flames[-1], 0, judge_bar=False)
			if any(same_outside_bar(nxt, f, 0) for f in flames):
				raise Fail("flame %d repeats an earlier one" % (i + 2))
			flames.append(nxt)
		bg = flames[-1]
		g.poll(lambda p: same_outside_bar(p, bg, 0) and p.px(0, 230) in NAMES,
			"the third render's bar")
		exited(g, 0)
		console_usable(g)
		return "3 more renders, status 0"
	finally:
		g.close()


def case_sigterm(a, run):
	"""SIGTERM from /init during a render: status 0, promptly"""
	g = Guest(a, "sigterm", SEEDED)
	try:
		title_shown(g, a.title_pic, 0)
		g.poll(lambda p: bar(p, a.title_pic, 0) in [(RED, n) for n in range(1, 320)],
			"the red bar")
		g.send("term")
		t = float(g.expect(r"term ([\d.]+)").group(1))
		t_exit = exited(g, 0)
		console_usable(g)
		run.figure("sigterm: status 0, %.2f s after SIGTERM (guest clock)" % (t_exit - t))
		if t_exit - t > 2:
			raise Fail("status 0 only %.2f s after SIGTERM" % (t_exit - t))
		return "status 0 after %.2f s" % (t_exit - t)
	finally:
		g.close()


def case_nopal(a, run):
	"""palette file missing: the one-line message, status 1, the console usable"""
	g = Guest(a, "nopal", "pf_case=nopal")
	try:
		exited(g, 1)
		console_usable(g)
		errs = [l[4:] for l in g.seen if l.startswith("err ")]
		ours = [l for l in errs if l.startswith("pocketflame: ")]
		if len(ours) != 1 or len(errs) > 2 or "palette" not in ours[0]:
			raise Fail("the program wrote %r" % errs)
		return "status 1: %s" % ours[0]
	finally:
		g.close()


def case_fb16(a, run):
	"""a 16-bit framebuffer (cirrus): title, bar, flame up to rounding"""
	g = Guest(a, "fb16", SEEDED, vga="cirrus")
	try:
		title, _ = title_shown(g, a.title_pic, 8)
		if title.depth() != 16:
			raise Fail("the screen is not 16-bit: %s" % title.depth())
		flame, names = render(g, a.title_pic, 8, after_title=True)
		if not same_outside_bar(flame, a.golden_pic, 8) or not all(
				same_row(flame.rows[y], a.golden_pic.rows[y], 8) for y in BAR):
			flame.save_png(os.path.join(g.dir, "flame.png"))
			raise Fail("the flame is not the golden one within 16-bit rounding")
		g.keys("esc")
		exited(g, 0)
		console_usable(g)
		return "320x240, 16 bpp (doublescan); bars %s" % "/".join(names)
	finally:
		g.close()


def boots(a, mem):
	g = Guest(a, "boot-%d" % mem, "pf_case=boot loglevel=7", mem=mem)
	try:
		return g.expect(r"fb (\S*)|panic").group(1) == "%d,%d" % (W, H)
	except Fail:
		return False
	finally:
		g.close()


def case_lowmem(a, run):
	"""the smallest RAM the kernel boots with, and that plus the program's 8 MB: the program works there"""
	# QEMU refuses less than 32 MB for this initramfs; below the smallest
	# the kernel panics at once or the display driver cannot load.
	low = next((m for m in range(32, 65) if boots(a, m)), None)
	if not low:
		raise Fail("no boot with a display in 32-64 MB")
	# There the program has only what the kernel and the initramfs (on a
	# handheld, the files lie on flash instead) leave over: it may not fit.
	g = Guest(a, "lowmem-%d" % low, SEEDED, mem=low)
	try:
		free = int(g.expect(r"mem MemAvailable: (\d+) kB").group(1))
		st = g.expect(r"exit (\d+)").group(1)
		g.expect(r"hwm")
	finally:
		g.close()
	run.figure("lowmem: the kernel boots with %d MB: %d kB available, the program ended with status %s"
		% (low, free, st))
	mem = low + PEAK_MB
	g = Guest(a, "lowmem", SEEDED, mem=mem)
	try:
		free2 = int(g.expect(r"mem MemAvailable: (\d+) kB").group(1))
		title_shown(g, a.title_pic, 0)
		flame, _ = render(g, a.title_pic, 0, after_title=True)
		if flame.rows != a.golden_pic.rows:
			raise Fail("the seeded flame differs from the golden one")
		g.keys("esc")
		exited(g, 0)
		kb = hwm(g)
		run.figure("lowmem: with %d MB (%d kB available) the program ran, VmHWM %d kB" % (mem, free2, kb))
		run.lowmem = (low, free, st, mem, free2)
		return "boots with %d MB (program: status %s); %d MB: golden flame, status 0" % (low, st, mem)
	finally:
		g.close()


# The program's peak resident size on the device, rounded up (measured: 7.8 MB).
PEAK_MB = 8


CASES = [case_fb32, case_keys, case_sigterm, case_nopal, case_fb16, case_lowmem]


def main():
	ap = argparse.ArgumentParser()
	ap.add_argument("--kernel", required=True)
	ap.add_argument("--initrd", required=True)
	ap.add_argument("--title", required=True)
	ap.add_argument("--golden", required=True)
	ap.add_argument("--out", required=True)
	ap.add_argument("--renew", action="store_true")
	ap.add_argument("--docs", help="directory for the screenshots and the figures")
	ap.add_argument("--only", help="run only these cases (comma-separated)")
	ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
	a = ap.parse_args()
	a.title_pic = read_pic(a.title)
	if not a.renew:
		a.golden_pic = read_pic(a.golden)
	cases = CASES
	if a.only:
		cases = [c for c in CASES if c.__name__[5:] in a.only.split(",")]
	if a.renew:
		# The golden flame first: the others compare with it.
		cases = [case_fb32] + [c for c in cases if c is not case_fb32]
	run = Run()
	slots = threading.Semaphore(max(1, a.jobs))
	t0 = time.monotonic()

	def one(c):
		with slots:
			t = time.monotonic()
			try:
				res = ("ok", c(a, run))
			except Fail as e:
				res = ("FAIL", str(e))
			except Exception as e:  # a fault of the test itself
				res = ("FAIL", "%s: %s" % (type(e).__name__, e))
			run.results[c.__name__] = res + (time.monotonic() - t,)
			print("%-4s %-8s %5.1f s  %s" % (res[0], c.__name__[5:], time.monotonic() - t,
				res[1]), flush=True)

	if a.renew:
		one(case_fb32)
		cases = cases[1:]
	threads = [threading.Thread(target=one, args=(c,)) for c in cases]
	for t in threads:
		t.start()
	for t in threads:
		t.join()

	table = ["| case | what | result | time |", "|---|---|---|---|"]
	for c in CASES:
		if c.__name__ in run.results:
			r, what, t = run.results[c.__name__]
			table.append("| %s | %s | %s: %s | %.0f s |" % (c.__name__[5:], c.__doc__, r, what, t))
	run.table = "\n".join(table)
	print("\n" + run.table)
	print("all cases: %.0f s with %d at a time" % (time.monotonic() - t0, a.jobs))
	failed = [k for k, v in run.results.items() if v[0] != "ok"]
	if a.docs and not failed:
		write_docs(a, run)
	return 1 if failed else 0


def write_docs(a, run):
	for k in ("title", "red", "green", "flame"):
		run.shots[k].save_png(os.path.join(a.docs, "device-%s.png" % k))
	t_title, t_flame, kb = run.fb32
	with open(os.path.join(a.docs, "figures.md"), "w") as f:
		low, free, st, mem, free2 = run.lowmem
		f.write(FIGURES % dict(low=low, free=free, st=st, mem=mem, free2=free2, title=t_title, flame=t_flame, kb=kb, mb=kb / 1024,
			jobs=a.jobs, table=run.table))


FIGURES = """
## The emulated handheld (device/system-test)

Measured by `device/system-test --docs` in full-system emulation:
qemu-system-mipsel, Malta board, a 24Kc core without FPU, Debian 12's
mipsel Malta kernel, the package's launcher on the framebuffer console
(320x240x32), %(jobs)d guests at a time. The times are the host's wall
clock: they show the emulator's speed, not a handheld's (the instruction
counts above are for that); the program also waits at each of the test's
looks at the screen, which makes the render take longer.

| | |
|---|---|
| boot to the title (qemu started to the title on the screen) | %(title).1f s |
| title to the first finished flame (`seed=21`) | %(flame).1f s |
| peak resident memory of the program (VmHWM, two flames) | %(kb)d kB (%(mb).1f MB) |
| smallest guest RAM that boots with the display (memory available then; the program's status there) | %(low)d MB (%(free)d kB; status %(st)s) |
| that plus the program's 8 MB: the seeded flame renders, status 0 | %(mem)d MB (%(free2)d kB available) |

Status 137 is the kernel's OOM killer: with the least memory the kernel
boots with, the initramfs itself holds in RAM what a handheld keeps on
flash (busybox, the modules, the package), and less is left than the
program's peak.

The cases of that run:

%(table)s
"""


if __name__ == "__main__":
	sys.exit(main())
