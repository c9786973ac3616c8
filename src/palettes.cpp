// The palette file: refused early when it cannot be one, read before the
// first genome, and what the library says about a bad one cut down to the
// one line that tells why.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "pocketflame.h"

extern "C" int npalettes; // how many palettes the library has read

static const char no_palettes[] =
	"no flame palettes could be read (see flam3_palettes)";

// The library reads the whole palette file into memory before it parses
// it: /dev/zero or a file of gigabytes would take all there is. libxml2
// reads no more than 10,000,000 bytes anyway. Named pipes still work.
static void check_palette_file()
{
	const char *path = getenv("flam3_palettes");
	struct stat st;
	if (!path || stat(path, &st) < 0)
		return; // the library says why it cannot open it
	const char *why = nullptr;
	if (S_ISDIR(st.st_mode))
		why = "a directory";
	else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
		why = "not a file";
	else if (st.st_size > 10000000)
		why = "over 10,000,000 bytes, more than libxml2 reads";
	if (!why)
		return;
	char said[512];
	snprintf(said, sizeof said, "%s is %s", path, why);
	die(no_palettes, said);
}

// What the library and libxml2 write about a bad palette file: lines of
// libxml2's, the whole file again when it is not XML, and a false "setting
// to all white". It goes to a pipe that drops what does not fit; line gets
// the first line that says what is wrong, cut at 200 characters, or "".
static void read_palettes(char (&line)[204])
{
	line[0] = 0;
	int p[2];
	if (pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0) {
		flam3_palette pal;
		flam3_get_palette(0, pal, 0.0);
		return;
	}
	fflush(stderr);
	int err = fcntl(2, F_DUPFD_CLOEXEC, 3);
	dup2(p[1], 2);
	close(p[1]);
#if defined(__SANITIZE_ADDRESS__)
	// A report of the sanitizers must not go down the pipe.
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(err)));
#endif
	// Number 0, which a file need not have: the warning goes nowhere.
	flam3_palette pal;
	flam3_get_palette(0, pal, 0.0);
	fflush(stderr);
	if (err >= 0) {
		dup2(err, 2);
		close(err);
	} else {
		close(2);
	}
	clearerr(stderr);
#if defined(__SANITIZE_ADDRESS__)
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(2)));
#endif
	char said[4096];
	ssize_t n = read(p[0], said, sizeof said - 1);
	close(p[0]);
	said[n > 0 ? n : 0] = 0;
	const char *noise[] = {"error parsing ",
			       "error reading xml palette file",
			       "warning: palette number", "\n"};
	for (char *at = said, *end; *at; at = end + (*end == '\n')) {
		end = strchrnul(at, '\n');
		bool skip = false;
		for (const char *x : noise)
			skip = skip || !strncmp(at, x, strlen(x));
		if (skip)
			continue;
		int len = end - at;
		snprintf(line, sizeof line, "%.*s%s", len > 200 ? 200 : len, at,
			 len > 200 ? "..." : "");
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
// it goes on with white flames, and a file with no palette in it makes it
// divide by zero. Read them here and stop instead.
void need_palettes()
{
	if (npalettes > 0)
		return;
	check_palette_file();
	char said[204];
	read_palettes(said);
	if (quit_asked())
		return; // a signal broke off reading a pipe: no error
	if (*said)
		fprintf(stderr, "%s\n", said);
	if (npalettes <= 0)
		die(no_palettes, nullptr);
}
