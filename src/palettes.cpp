// The palette file: read by the program itself with a bound, handed to the
// library as a copy, and what the library says about a bad one cut down to
// the one line that tells why.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pocketflame.h"

#define NO_PALETTES "no flame palettes could be read (see flam3_palettes)"

// libxml2 reads no more than this without being asked, and the library
// holds the whole file in memory before it parses it.
constexpr long most = 10000000;

// The path as the message shows it.
static const char *shown(const char *path)
{
	static char p[121];
	printable(path, strlen(path), p, sizeof p - 1);
	return p;
}

// Reads the file at path into a copy the library can open by name (a
// memfd, at /proc/self/fd/N), at most the bytes libxml2 would parse. Gives
// the copy's fd, -1 when there is no memfd and the library may read path
// itself, or -2 when a quit came first.
static int copy_palettes(const char *path)
{
	struct stat st;
	if (stat(path, &st) == 0) {
		if (S_ISDIR(st.st_mode))
			die(NO_PALETTES ": %s is a directory", shown(path));
		if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
			die(NO_PALETTES ": %s is not a file", shown(path));
	}
	// Opened without waiting, a named pipe with no writer yet reads as
	// empty, and poll() tells its end (POLLHUP) only once a writer has
	// come and gone: until then this waits, taking the events every 10 ms.
	int in = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (in < 0 || fstat(in, &st) < 0)
		die(NO_PALETTES ": %s: %s", shown(path), strerror(errno));
	int out = memfd_create("palettes", MFD_CLOEXEC);
	if (out < 0 && !S_ISREG(st.st_mode))
		die(NO_PALETTES
		    ": %s is a pipe, and there is no memfd to copy it "
		    "to: %s",
		    shown(path), strerror(errno));
	static char buf[65536];
	long total = 0;
	// The program writes no file of its own: under a file size limit the
	// copy stops short, and the library reads the file by name.
	struct sigaction ign = {}, was;
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &was);
	while (!quit_asked()) {
		pollfd p = {in, POLLIN, 0};
		int ready = poll(&p, 1, 10);
		if (ready < 0 && errno != EINTR)
			die(NO_PALETTES ": %s: %s", shown(path),
			    strerror(errno));
		if (ready <= 0)
			continue;
		ssize_t n = read(in, buf, sizeof buf);
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		if (n < 0)
			die(NO_PALETTES ": %s: %s", shown(path),
			    strerror(errno));
		if (n == 0)
			break;
		total += n;
		if (total > most)
			die(NO_PALETTES ": %s is over 10,000,000 bytes, more "
					"than libxml2 reads",
			    shown(path));
		// Where the copy cannot be written, the library reads a file by
		// name; a short write is the file size limit.
		ssize_t w = out >= 0 ? write(out, buf, n) : n;
		if (w != n && !S_ISREG(st.st_mode))
			die(NO_PALETTES ": %s: cannot copy it: %s", shown(path),
			    strerror(w < 0 ? errno : EFBIG));
		if (w != n) {
			close(out);
			out = -1;
		}
	}
	sigaction(SIGXFSZ, &was, nullptr);
	close(in);
	if (quit_asked()) {
		if (out >= 0)
			close(out);
		return -2;
	}
	return out;
}

bool entities;

static void get_palette(void *)
{
	// Number 0, which a file need not have: the warning goes nowhere.
	flam3_palette pal;
	flam3_get_palette(0, pal, 0.0);
}

// What the library and libxml2 write about a bad palette file: lines of
// libxml2's, the whole file again when it is not XML, and a false "setting
// to all white". Passes on the first line that says what is wrong,
// printable, with the copy's name put back to the user's path.
static void first_word(const char *said, const char *copy, const char *path)
{
	const char *noise[] = {"error parsing ",
			       "error reading xml palette file",
			       "warning: palette number", "\n"};
	for (const char *at = said, *end; *at; at = end + (*end == '\n')) {
		end = strchrnul(at, '\n');
		bool skip = false;
		for (const char *x : noise)
			skip = skip || !strncmp(at, x, strlen(x));
		if (skip)
			continue;
		const char *k = nullptr;
		for (const char *c = at; *copy && !k && c < end; c++)
			if (!strncmp(c, copy, strlen(copy)))
				k = c;
		if (!k) {
			char line[301];
			printable(at, end - at, line, 300);
			fprintf(stderr, "%s\n", line);
			return;
		}
		char a[101], b[201];
		printable(at, k - at, a, 100);
		k += strlen(copy);
		printable(k, end - k, b, 200);
		fprintf(stderr, "%s%s%s\n", a, shown(path), b);
		return;
	}
}

// The handheld's flam3 (device/patches/71-palettes-abort.patch) asks this
// while it reads the palette file, which takes seconds there: a quit from
// the system breaks the reading off. Debian's library never asks.
extern "C" int flam3_palettes_abort(void)
{
	return quit_asked();
}

// The library reads its palettes on first use; when it cannot open the file
// it goes on with white flames, a file with no palette in it makes it
// divide by zero, and palettes without colours give black flames. Read
// them here and stop instead.
void need_palettes()
{
	if (npalettes > 0)
		return;
	// Empty names none, as for SDL: the library would open "".
	const char *env = getenv("flam3_palettes");
	if (env && !*env)
		unsetenv("flam3_palettes");
	char *path = env && *env ? strdup(env) : nullptr;
	int copy = path ? copy_palettes(path) : -1;
	if (copy == -2) {
		free(path);
		return; // a quit while a pipe was read: no error
	}
	char name[32] = "";
	if (copy >= 0) {
		snprintf(name, sizeof name, "/proc/self/fd/%d", copy);
		setenv("flam3_palettes", name, 1);
	}
	static char said[4096];
	bool read = caught(get_palette, nullptr, said, sizeof said);
	if (copy >= 0) {
		setenv("flam3_palettes", path, 1);
		close(copy);
	}
	if (quit_asked()) {
		free(path);
		return; // the handheld's library was stopped mid-read: no error
	}
	if (!read)
		die(NO_PALETTES ": no file descriptor left to read it with");
	if (entities)
		die(NO_PALETTES ": %s declares entities, which no palette file "
				"needs",
		    path ? shown(path) : "the library's palette file");
	first_word(said, name, path ? path : "");
	if (npalettes <= 0)
		die(NO_PALETTES);
	// A palette without colour data is black: leave such ones out.
	int kept = 0;
	for (int i = 0; i < npalettes; i++) {
		const unsigned char *c = &the_palettes[i].colors[0][0];
		bool dark = true;
		for (int k = 0; k < 256 * 3 && dark; k++)
			dark = !c[k];
		if (!dark)
			the_palettes[kept++] = the_palettes[i];
	}
	npalettes = kept;
	if (npalettes == 0) {
		if (path)
			die(NO_PALETTES ": %s has no palette with colours",
			    shown(path));
		die(NO_PALETTES ": no palette has colours");
	}
	free(path);
}
