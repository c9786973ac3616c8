// fbwatch PGID: the system test's eyes inside the guest. It looks at the
// framebuffer on the guest's own clock, which under the emulator's
// instruction counting follows the instructions run, not the host's speed.
// The group's leader waits stopped until the first look at the screen is
// taken. Each time the screen shows something new, fbwatch stops the
// process group PGID, says "@@ look bar|still HASH" on stdout and waits for
// a line on the FIFO /tmp/go (the test takes its screen dump meanwhile),
// then lets the group go on. HASH is that of the bar's rows, for the test
// to check that its dump shows what was seen here.
//
// bar: the bar's rows changed and held for a sample; a new colour at
// once, a new length no sooner than bar_gap after the last look.
// still: the whole screen held for still_ms, so no copy of a picture is
// half done.
//
// The time stopped does not count: the gaps are those of the program.
#include <fcntl.h>
#include <linux/fb.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum {
	bar_top = 230,
	bar_rows = 3,
	sample_ms = 5,
	bar_gap = 50,
	still_ms = 30
};

static pid_t group;

static void die(const char *what)
{
	dprintf(2, "fbwatch: %s\n", what);
	_exit(1);
}

// Ended while the group is stopped: it must not stay so.
static void ended(int sig)
{
	(void)sig;
	kill(-group, SIGCONT);
	_exit(0);
}

static int64_t ms(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void nap(int n)
{
	struct timespec t = {0, n * 1000000L};
	while (nanosleep(&t, &t))
		;
}

static int fd;
static const uint8_t *fb;
static size_t mapped;
static int width, height, bpp, pitch;

// The screen as it is now (the program may set another mode): whether it
// is one to look at, 16 or 32 bits a pixel and the bar's rows on it.
static int screen(void)
{
	struct fb_var_screeninfo v;
	struct fb_fix_screeninfo f;
	if (ioctl(fd, FBIOGET_VSCREENINFO, &v) ||
	    ioctl(fd, FBIOGET_FSCREENINFO, &f))
		die("cannot ask the framebuffer its mode");
	if ((int)v.bits_per_pixel != bpp || (int)v.xres != width ||
	    (int)v.yres != height || (int)f.line_length != pitch) {
		if (fb)
			munmap((void *)fb, mapped);
		fb = NULL;
		width = v.xres, height = v.yres, bpp = v.bits_per_pixel,
		pitch = f.line_length;
		if ((bpp != 16 && bpp != 32) || height < bar_top + bar_rows)
			return 0;
		mapped = (size_t)pitch * height;
		fb = mmap(NULL, mapped, PROT_READ, MAP_SHARED, fd, 0);
		if (fb == MAP_FAILED)
			die("cannot map the framebuffer");
	}
	return fb != NULL;
}

static uint32_t px(int x, int y)
{
	const uint8_t *p = fb + (size_t)y * pitch + (size_t)x * (bpp / 8);
	return bpp == 16 ? *(const uint16_t *)p
			 : *(const uint32_t *)p & 0xffffff;
}

// FNV-1a over the pixel values of rows [top, top + n); 0 for a screen
// not looked at.
static uint32_t hash(int top, int n)
{
	if (!fb)
		return 0;
	uint32_t h = 2166136261u;
	for (int y = top; y < top + n; y++)
		for (int x = 0; x < width; x++) {
			h ^= px(x, y);
			h *= 16777619u;
		}
	return h;
}

// The colour at the bar's start: 1 blue, 2 red, 3 green, 0 anything else.
static int colour(void)
{
	static const uint32_t c16[] = {0x001f, 0xf800, 0x07e0},
			      c32[] = {0x0000ff, 0xff0000, 0x00ff00};
	if (!fb)
		return 0;
	uint32_t c = px(0, bar_top);
	for (int i = 0; i < 3; i++)
		if (c == (bpp == 16 ? c16 : c32)[i])
			return i + 1;
	return 0;
}

int main(int argc, char **argv)
{
	if (argc != 2 || (group = atoi(argv[1])) <= 1)
		die("usage: fbwatch PGID");
	fd = open("/dev/fb0", O_RDONLY);
	if (fd < 0)
		die("no framebuffer");
	int go = open("/tmp/go", O_RDWR); // never at its end
	if (go < 0)
		die("no /tmp/go");
	signal(SIGTERM, ended);

	// The leader stops itself before it starts the program.
	char path[32], st[64];
	snprintf(path, sizeof path, "/proc/%d/stat", group);
	for (;;) {
		int p = open(path, O_RDONLY);
		if (p < 0)
			die("no such process");
		ssize_t n = read(p, st, sizeof st - 1);
		close(p);
		st[n > 0 ? n : 0] = 0;
		char *e = strrchr(st, ')');
		if (e && e[1] == ' ' && e[2] == 'T')
			break;
		nap(1);
	}

	int64_t paused = 0;
	screen();
	// The bar's rows now, at the last look and at the last still one;
	// the whole screen at the last sample of it and the last still look.
	uint32_t bar = hash(bar_top, bar_rows), bar_seen = bar, bar_still = bar;
	uint32_t all = hash(0, height), all_still = all;
	int colour_seen = colour();
	int64_t bar_at = 0, all_since = 0;
	kill(-group, SIGCONT);
	for (int64_t tick = 0;; tick++) {
		nap(sample_ms);
		if (kill(-group, 0))
			return 0; // the program is gone
		int64_t now = ms() - paused;
		if (!screen())
			continue;
		uint32_t b = hash(bar_top, bar_rows);
		const char *kind = NULL;
		if (b == bar && b != bar_seen &&
		    (colour() != colour_seen || now - bar_at >= bar_gap))
			kind = "bar";
		bar = b;
		uint32_t a = all;
		// The whole screen every other sample, and only while it may
		// differ from the last still look: most of this costs. A new
		// picture changes the bar's rows too.
		if (!kind && tick % 2 == 0 &&
		    (b != bar_still || all != all_still)) {
			a = hash(0, height);
			if (a != all)
				all = a, all_since = now;
			else if (a != all_still && now - all_since >= still_ms)
				kind = "still";
		}
		if (!kind)
			continue;

		int64_t t = ms();
		kill(-group, SIGSTOP);
		// A framebuffer that the kernel copies to the display later
		// (deferred I/O) copies it now; other kinds have no fsync.
		fsync(fd);
		nap(2);
		// Drawn since the sample: not what held still.
		if (hash(bar_top, bar_rows) != b ||
		    (kind[0] == 's' && hash(0, height) != a)) {
			kill(-group, SIGCONT);
			paused += ms() - t;
			continue;
		}
		bar_seen = b;
		colour_seen = colour();
		if (kind[0] == 's')
			all_still = a, bar_still = b;
		printf("@@ look %s %08x\n", kind, bar_seen);
		fflush(stdout);
		char c;
		while (read(go, &c, 1) == 1 && c != '\n')
			;
		kill(-group, SIGCONT);
		paused += ms() - t;
		bar_at = ms() - paused;
	}
}
