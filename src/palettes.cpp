// The palette file: read by the program itself with a bound, handed to the
// library as a copy, and what the library says about a bad one cut down to
// the one line that tells why.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "pocketflame.h"

// The library's palettes (its palettes.h, unchanged since 3.1.1): how many,
// and their colours, where a palette without a data attribute is all zeros.
struct lib_palette {
	int number;
	char name[flam3_name_len];
	unsigned char colors[256][3];
};
extern "C" int npalettes;
extern "C" lib_palette *the_palettes;

static const char no_palettes[] =
	"no flame palettes could be read (see flam3_palettes)";

// libxml2 reads no more than this without being asked, and the library
// holds the whole file in memory before it parses it.
constexpr long most = 10000000;

// One character of s (n bytes) at i as the terminal may see it: control
// bytes and malformed UTF-8 escaped. Gives the bytes of s it takes; *show
// and *len are what to show, in e for an escape.
static size_t unit(const char *s, size_t n, size_t i, const char **show,
		   size_t *len, char (&e)[5])
{
	const unsigned char c = s[i];
	size_t k = c < 0x80                ? 1
		   : c >= 0xc2 && c < 0xe0 ? 2
		   : c >= 0xe0 && c < 0xf0 ? 3
		   : c >= 0xf0 && c < 0xf5 ? 4
					   : 0;
	bool ok = k > 0 && i + k <= n;
	for (size_t j = 1; ok && j < k; j++)
		ok = (s[i + j] & 0xc0) == 0x80;
	// C0 and C1 controls, DEL
	if (c < 0x20 || c == 0x7f ||
	    (ok && c == 0xc2 && (unsigned char)s[i + 1] < 0xa0))
		ok = false;
	if (ok) {
		*show = s + i;
		*len = k;
		return k;
	}
	if (c == '\n' || c == '\t' || c == 0x1b)
		snprintf(e, sizeof e, "\\%c",
			 c == '\n'   ? 'n'
			 : c == '\t' ? 't'
				     : 'e');
	else
		snprintf(e, sizeof e, "\\x%02x", c);
	*show = e;
	*len = strlen(e);
	return 1;
}

// s (n bytes) escaped into out, at most max bytes and a 0, with the
// middle left out when it is longer: what follows a long path is still
// read.
void printable(const char *s, size_t n, char *out, size_t max)
{
	const char *u;
	size_t len, total = 0;
	char e[5];
	for (size_t i = 0; i < n;) {
		i += unit(s, n, i, &u, &len, e);
		total += len;
	}
	const bool cut = total > max;
	const size_t head = cut ? (max - 3) / 2 : max;
	size_t i = 0, done = 0, at = 0;
	while (i < n) {
		size_t k = unit(s, n, i, &u, &len, e);
		if (at + len > head)
			break;
		memcpy(out + at, u, len);
		at += len;
		done += len;
		i += k;
	}
	if (cut) {
		memcpy(out + at, "...", 3);
		at += 3;
		// The shortest tail that fits after the head.
		while (i < n && total - done > max - at) {
			i += unit(s, n, i, &u, &len, e);
			done += len;
		}
		for (; i < n; at += len)
			i += unit(s, n, i, &u, &len, e),
				memcpy(out + at, u, len);
	}
	out[at] = 0;
}

[[noreturn]] static void refuse(const char *path, const char *why,
				const char *more = "")
{
	char p[121], said[400];
	printable(path, strlen(path), p, sizeof p - 1);
	snprintf(said, sizeof said, "%s%s%s", p, why, more);
	die(no_palettes, said);
}

// Reads the file at path into a copy the library can open by name (a
// memfd, at /proc/self/fd/N), at most the bytes libxml2 would parse.
// Gives the copy's fd, -1
// when there is no memfd and the library may read path itself, or -2 when
// a quit came first.
static int copy_palettes(const char *path)
{
	struct stat st;
	if (stat(path, &st) == 0) {
		if (S_ISDIR(st.st_mode))
			refuse(path, " is a directory");
		if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
			refuse(path, " is not a file");
	}
	// Opened without waiting, a named pipe with no writer yet reads as
	// empty, and poll() tells its end (POLLHUP) only once a writer has
	// come and gone: until then this waits, taking the events every 10 ms.
	int in = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (in < 0 || fstat(in, &st) < 0)
		refuse(path, ": ", strerror(errno));
	int out = memfd_create("palettes", MFD_CLOEXEC);
	if (out < 0 && !S_ISREG(st.st_mode))
		refuse(path,
		       " is a pipe, and there is no memfd to copy it to: ",
		       strerror(errno));
	static char buf[65536];
	long total = 0;
	while (!quit_asked()) {
		pollfd p = {in, POLLIN, 0};
		int ready = poll(&p, 1, 10);
		if (ready < 0 && errno != EINTR)
			refuse(path, ": ", strerror(errno));
		if (ready <= 0)
			continue;
		ssize_t n = read(in, buf, sizeof buf);
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		if (n < 0)
			refuse(path, ": ", strerror(errno));
		if (n == 0)
			break;
		total += n;
		if (total > most)
			refuse(path, " is over 10,000,000 bytes, more than "
				     "libxml2 reads");
		if (out >= 0 && write(out, buf, n) != n)
			refuse(path, ": cannot copy it: ", strerror(errno));
	}
	close(in);
	if (quit_asked()) {
		if (out >= 0)
			close(out);
		return -2;
	}
	return out;
}

// Lines the libraries write while they are hushed go to fd `to`; gives
// what to hand unhush(), or -1 when there is no fd to keep stderr in and
// nothing changed.
int hush(int to)
{
	fflush(stderr);
	int err = fcntl(2, F_DUPFD_CLOEXEC, 3);
	if (err < 0)
		return -1;
	dup2(to, 2);
#if defined(__SANITIZE_ADDRESS__)
	// A report of the sanitizers must not go where the noise goes.
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(err)));
#endif
	return err;
}

void unhush(int err)
{
	if (err < 0)
		return;
	fflush(stderr);
	dup2(err, 2);
	close(err);
	clearerr(stderr);
#if defined(__SANITIZE_ADDRESS__)
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(2)));
#endif
}

// Runs f with what it writes on stderr caught in a pipe that drops what
// does not fit, into said (size bytes with the 0); false when the fds for
// it are not there, and f did not run.
bool caught(void (*f)(void *), void *arg, char *said, size_t size)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0)
		return false;
	int err = hush(p[1]);
	close(p[1]);
	if (err < 0) {
		close(p[0]);
		return false;
	}
	f(arg);
	unhush(err);
	ssize_t n = read(p[0], said, size - 1);
	close(p[0]);
	said[n > 0 ? n : 0] = 0;
	return true;
}

static void get_palette(void *)
{
	// Number 0, which a file need not have: the warning goes nowhere.
	flam3_palette pal;
	flam3_get_palette(0, pal, 0.0);
}

// What the library and libxml2 write about a bad palette file: lines of
// libxml2's, the whole file again when it is not XML, and a false "setting
// to all white". Gives in line the first line that says what is wrong,
// printable, with the copy's name put back to the user's path, or "".
static void first_word(const char *said, const char *copy, const char *path,
		       char (&line)[440])
{
	const char *noise[] = {"error parsing ",
			       "error reading xml palette file",
			       "warning: palette number", "\n"};
	line[0] = 0;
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
			printable(at, end - at, line, 300);
			return;
		}
		char a[101], p[121], b[201];
		printable(at, k - at, a, 100);
		printable(path, strlen(path), p, 120);
		k += strlen(copy);
		printable(k, end - k, b, 200);
		snprintf(line, sizeof line, "%s%s%s", a, p, b);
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
		die(no_palettes, "no file descriptor left to read it with");
	char line[440];
	first_word(said, name, path ? path : "", line);
	if (*line)
		fprintf(stderr, "%s\n", line);
	if (npalettes <= 0)
		die(no_palettes, nullptr);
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
			refuse(path, " has no palette with colours");
		die(no_palettes, "no palette has colours");
	}
	free(path);
}
