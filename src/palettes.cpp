// The palette file: read by the program itself with a bound, handed to the
// library as a copy, and what the library says about a bad one cut down to
// the one line that tells why.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// A path or a line from a library as the terminal may see it: control
// bytes and malformed UTF-8 escaped, and no longer than max bytes with the
// middle left out, so that what follows a long path is still read.
std::string shown(const std::string &s, size_t max)
{
	std::vector<std::string> u; // characters and escapes
	size_t len = 0;
	for (size_t i = 0; i < s.size();) {
		unsigned char c = s[i];
		size_t n = c < 0x80                ? 1
			   : c >= 0xc2 && c < 0xe0 ? 2
			   : c >= 0xe0 && c < 0xf0 ? 3
			   : c >= 0xf0 && c < 0xf5 ? 4
						   : 0;
		bool ok = n > 0 && i + n <= s.size();
		for (size_t k = 1; ok && k < n; k++)
			ok = (s[i + k] & 0xc0) == 0x80;
		// C0 and C1 controls, DEL
		if (c < 0x20 || c == 0x7f ||
		    (ok && c == 0xc2 && (unsigned char)s[i + 1] < 0xa0))
			ok = false;
		if (ok) {
			u.push_back(s.substr(i, n));
			i += n;
		} else {
			char e[5];
			snprintf(e, sizeof e, "\\x%02x", c);
			u.push_back(c == '\n'   ? "\\n"
				    : c == '\t' ? "\\t"
				    : c == 0x1b ? "\\e"
						: e);
			i++;
		}
		len += u.back().size();
	}
	std::string head, tail;
	size_t i = 0, j = u.size();
	if (len <= max)
		max = len + 3;
	while (i < j && head.size() + u[i].size() <= (max - 3) / 2)
		head += u[i++];
	while (j > i && head.size() + tail.size() + u[j - 1].size() + 3 <= max)
		tail.insert(0, u[--j]);
	return i == j ? head + tail : head + "..." + tail;
}

[[noreturn]] static void refuse(const std::string &path, const char *why)
{
	die(no_palettes, (shown(path, 120) + why).c_str());
}

// Reads the file at path into a copy the library can open by name (a
// memfd, at /proc/self/fd/N), at most the bytes libxml2 would parse; a
// named pipe is waited for with the keys heard. Gives the copy's fd, -1
// when there is no memfd and the library may read path itself, or -2 when
// a quit came first.
static int copy_palettes(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) == 0) {
		if (S_ISDIR(st.st_mode))
			refuse(path, " is a directory");
		if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
			refuse(path, " is not a file");
	}
	int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (in < 0)
		refuse(path, (std::string(": ") + strerror(errno)).c_str());
	int out = memfd_create("palettes", MFD_CLOEXEC);
	const int lost = errno;
	if (out < 0 && !S_ISREG(st.st_mode)) {
		close(in);
		die(no_palettes,
		    (std::string("cannot copy a pipe: ") + strerror(lost))
			    .c_str());
	}
	char buf[65536];
	long total = 0;
	for (;;) {
		// Waits for a writer too: a pipe's read end reports no hang-up
		// until one has come and gone.
		pollfd p{in, POLLIN, 0};
		if (poll(&p, 1, 10) <= 0) {
			if (quit_asked())
				break;
			continue;
		}
		ssize_t n = read(in, buf, sizeof buf);
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		if (n < 0) {
			int e = errno;
			close(in);
			refuse(path, (std::string(": ") + strerror(e)).c_str());
		}
		if (n == 0)
			break;
		total += n;
		if (total > most) {
			close(in);
			refuse(path, " is over 10,000,000 bytes, more than "
				     "libxml2 reads");
		}
		if (out >= 0 && write(out, buf, n) != n) {
			int e = errno;
			close(in);
			die(no_palettes,
			    (std::string("cannot copy the file: ") +
			     strerror(e))
				    .c_str());
		}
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
// does not fit, and gives that back; false when the fds for it are not
// there, and f did not run.
bool caught(void (*f)(void *), void *arg, std::string &said)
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
	char buf[4096];
	ssize_t n = read(p[0], buf, sizeof buf);
	close(p[0]);
	said.assign(buf, n > 0 ? n : 0);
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
// to all white". The first line that says what is wrong, with the copy's
// name put back to the user's path, or "".
static std::string first_word(std::string said, const std::string &copy,
			      const std::string &path)
{
	const char *noise[] = {"error parsing ",
			       "error reading xml palette file",
			       "warning: palette number", "\n"};
	for (size_t at = 0, end; at < said.size(); at = end + 1) {
		end = said.find('\n', at);
		if (end == std::string::npos)
			end = said.size();
		bool skip = false;
		for (const char *x : noise)
			skip = skip || !said.compare(at, strlen(x), x);
		if (skip)
			continue;
		std::string line = said.substr(at, end - at);
		size_t k = copy.empty() ? std::string::npos : line.find(copy);
		if (k != std::string::npos)
			return shown(line.substr(0, k), 100) +
			       shown(path, 120) +
			       shown(line.substr(k + copy.size()), 200);
		return shown(line, 300);
	}
	return "";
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
	if (getenv("flam3_palettes") && !*getenv("flam3_palettes"))
		unsetenv("flam3_palettes");
	const char *env = getenv("flam3_palettes");
	const std::string path = env ? env : "";
	int copy = env ? copy_palettes(path) : -1;
	if (copy == -2)
		return; // a quit while a pipe was read: no error
	std::string name;
	if (copy >= 0) {
		name = "/proc/self/fd/" + std::to_string(copy);
		setenv("flam3_palettes", name.c_str(), 1);
	}
	std::string said;
	bool read = caught(get_palette, nullptr, said);
	if (copy >= 0) {
		setenv("flam3_palettes", path.c_str(), 1);
		close(copy);
	}
	if (!read)
		die(no_palettes, "no file descriptor left to read it with");
	std::string line = first_word(said, name, path);
	if (!line.empty())
		fprintf(stderr, "%s\n", line.c_str());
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
	if (npalettes == 0)
		die(no_palettes,
		    env ? (shown(path, 120) + " has no palette with colours")
				    .c_str()
			: "no palette has colours");
}
