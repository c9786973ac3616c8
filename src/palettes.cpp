// The palette file: read by the program itself with a bound, handed to the
// library as a copy, and what the library says about a bad one cut down to
// the one line that tells why.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

// What the copy looks for as it goes, piece by piece, in the text libxml2
// will parse (up to a 0 byte: the library parses the file as a C string).
// A DTD's entities are expanded again at every reference, with no bound on
// the work: a palette file needs none, nor attribute types, which would
// change the values' spaces. The library's colour reader steps 8
// characters a colour whatever it read, and past the end of a value whose
// last colour is short: such a palette is left out, as one without data
// is, by renaming its attribute in the copy.
enum {
	text,
	lt,      // after '<'
	bang,    // after "<!"
	comment, // <!-- -->
	cdata,   // <![CDATA[ ]]>
	pi,      // <? ?>
	decl,    // <!ELEMENT ...>, a DOCTYPE's end
	end_tag,
	tag_name,
	attrs,
	attr_name,
	eq,     // before '='
	quote,  // after '='
	value,  // an attribute's
	ref,    // in a value, after '&'
	stopped // at a 0 byte, or a refusal
};

struct scan {
	int st = text;
	int out = -1; // the copy, where data attributes are renamed
	long at = 0;  // the file's offset of the byte looked at
	bool in_dtd = false;
	char word[16]; // after "<!", "<?xml", "&"
	int len = 0;
	char decl[256]; // the XML declaration
	int dlen = -1;  // -1: none being read
	int ends = 0;   // of "-->", "]]>" or "?>" seen
	char q = 0;     // the quote of a literal or value
	int name = 0;   // of "palette" or "data" matched, -1: other
	bool palette = false, colours = false, cr = false;
	long data_at = 0;        // where the attribute's local name is
	int colour = 0, k = 0;   // colours read, characters of this one
	bool done = false;       // the library reads no more of this value
	bool odd = false;        // a reference libxml2 may not put in
	char head[4];            // the first bytes
	bool short_data = false; // a value the library would read past
	bool unfixed = false;    // one, and no copy to rename it in
};

// isspace() in the C locale, the library's (it sets LC_NUMERIC only)
static inline bool blank(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// One character of a colour value as libxml2 gives it to the library (a
// byte of UTF-8), where the library reads "00%2x%2x%2x" and then skips 8
// and the spaces after; sscanf fails where "00" is not.
static void colour_char(scan &s, unsigned char c)
{
	if (s.done)
		return;
	if (s.k == 8) {
		if (blank(c))
			return;
		s.k = 0;
	}
	if (s.k < 2 && c != '0') {
		s.done = true;
		return;
	}
	if (++s.k == 8 && ++s.colour == 256)
		s.done = true;
}

// The end of a data value. One of fewer than 256 colours the library
// leaves out, with a line about it; one short at the end it reads past.
// Both are left out of the copy without a word, as a palette without data
// is; without the copy, the library may have the first.
static void colour_end(scan &s)
{
	if (!s.odd && s.colour == 256)
		return;
	bool past = s.odd || (!s.done && s.k >= 2 && s.k < 8);
	s.short_data = s.short_data || past;
	if (s.out < 0 || pwrite(s.out, "d-ta", 4, s.data_at) != 4)
		s.unfixed = s.unfixed || past;
}

// A reference in a value: the characters libxml2 puts in its place, or
// false for one it does not know (none is declared).
static bool ref_chars(scan &s, const char *w, int n)
{
	static const char *named[][2] = {{"amp", "&"},
					 {"lt", "<"},
					 {"gt", ">"},
					 {"quot", "\""},
					 {"apos", "'"}};
	for (auto &e : named)
		if ((int)strlen(e[0]) == n && !strncmp(w, e[0], n)) {
			colour_char(s, e[1][0]);
			return true;
		}
	if (n < 2 || w[0] != '#')
		return false;
	char *end;
	bool hex = w[1] == 'x';
	long cp = strtol(w + 1 + hex, &end, hex ? 16 : 10);
	if (end != w + n || cp < 0)
		return false;
	int bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
	for (int i = 0; i < bytes; i++)
		colour_char(s, cp < 0x80 ? cp : 0x80);
	return true;
}

// Encodings in which the file's ASCII bytes are ASCII characters and a
// character takes no fewer bytes in UTF-8: what is looked for here is there.
static bool ascii_encoding(const char *e)
{
	char l[40];
	size_t n = strlen(e);
	if (n >= sizeof l)
		return false;
	for (size_t i = 0; i <= n; i++)
		l[i] = tolower((unsigned char)e[i]);
	const char *same[] = {"utf-8", "utf8", "us-ascii", "ascii", "latin1"};
	for (const char *x : same)
		if (!strcmp(l, x))
			return true;
	const char *families[] = {"iso-8859-", "iso8859-", "iso_8859-",
				  "windows-125", "cp125"};
	for (const char *x : families)
		if (!strncmp(l, x, strlen(x)) && l[strlen(x)] &&
		    strspn(l + strlen(x), "0123456789") ==
			    strlen(l + strlen(x)))
			return true;
	return false;
}

// The encoding the XML declaration names, if it is one to refuse.
static const char *bad_encoding(const char *d)
{
	const char *e = strstr(d, "encoding");
	if (!e)
		return nullptr;
	e += 8;
	e += strspn(e, " \t\r\n");
	if (*e++ != '=')
		return "";
	e += strspn(e, " \t\r\n");
	static char name[64];
	char q = *e++;
	const char *z = q == '"' || q == '\'' ? strchr(e, q) : nullptr;
	if (!z || z - e >= (long)sizeof name)
		return "";
	memcpy(name, e, z - e);
	name[z - e] = 0;
	return ascii_encoding(name) ? nullptr : name;
}

// The bytes that end a run of colour characters: a quote, a reference, a
// line end, the end of the text.
static constexpr struct plain_bytes {
	bool no[256];
	constexpr plain_bytes() : no()
	{
		no[0] = no['"'] = no['\''] = no['&'] = no['\r'] = true;
	}
} plain;

// How many of the n bytes at p are plain text, a value, or colours that need
// no more than counting: most of a file, at a few instructions a byte.
static size_t run(scan &s, const unsigned char *p, size_t n)
{
	size_t j = 0;
	const unsigned char q = s.q;
	if (s.st == text && !s.in_dtd) {
		while (j < n && p[j] != '<' && p[j])
			j++;
	} else if (s.st == value && (!s.colours || s.done)) {
		while (j < n && p[j] != q && p[j])
			j++;
	} else if (s.st == value && !s.cr) {
		int k = s.k, colour = s.colour;
		while (j < n) {
			const unsigned char c = p[j];
			if (k == 8 && blank(c)) { // between colours
				j++;
				continue;
			}
			if (c == q || c == '&' || c == '\r' || !c)
				break;
			if (k == 8)
				k = 0;
			// a colour at once, if none of it needs a look
			if (k == 0 && j + 8 <= n && c == '0' &&
			    p[j + 1] == '0' &&
			    !(plain.no[p[j + 2]] | plain.no[p[j + 3]] |
			      plain.no[p[j + 4]] | plain.no[p[j + 5]] |
			      plain.no[p[j + 6]] | plain.no[p[j + 7]])) {
				j += 8;
				k = 8;
			} else {
				j++;
				if (k < 2 && c != '0') {
					s.done = true;
					break;
				}
				k++;
			}
			if (k == 8 && ++colour == 256) {
				s.done = true;
				break;
			}
		}
		s.k = k;
		s.colour = colour;
	}
	return j;
}

// Looks at the next n bytes of the file; gives why it is refused, or null.
static const char *look_at(scan &s, const char *p, size_t n)
{
	static char why[128];
	const unsigned char *u = (const unsigned char *)p;
	for (size_t i = 0; i < n && s.st != stopped; i++, s.at++) {
		if (s.at >= 4) {
			size_t r = run(s, u + i, n - i);
			i += r;
			s.at += r;
			if (i == n)
				break;
		}
		const unsigned char c = p[i];
		if (!c) {
			s.st = stopped;
			break;
		}
		if (s.at < 4) {
			s.head[s.at] = c;
			// What libxml2 takes for EBCDIC
			if (s.at == 3 && !memcmp(s.head, "\x4c\x6f\xa7\x94", 4))
				return " is in EBCDIC, which this program "
				       "does not read";
		}
		if (s.dlen >= 0) {
			if (s.dlen < (int)sizeof s.decl - 1)
				s.decl[s.dlen++] = c;
			else
				return " has an XML declaration too long to "
				       "read";
		}
		switch (s.st) {
		case text:
			if (c == '<')
				s.st = lt;
			else if (c == ']' && s.in_dtd)
				s.in_dtd = false, s.q = 0, s.st = decl;
			break;
		case lt:
			s.len = 0;
			s.st = c == '!'   ? bang
			       : c == '?' ? pi
			       : c == '/' ? end_tag
					  : tag_name;
			// The XML declaration, after a byte order mark or none
			if (c == '?' &&
			    (s.at == 1 ||
			     (s.at == 4 && !memcmp(s.head, "\xef\xbb\xbf", 3))))
				s.dlen = 0;
			s.ends = 0;
			s.name = 0;
			if (s.st == tag_name)
				i--, s.at--; // the name's first character
			break;
		case bang: {
			s.word[s.len++] = c;
			s.word[s.len] = 0;
			if (!strcmp(s.word, "--"))
				s.st = comment;
			else if (!strcmp(s.word, "[CDATA["))
				s.st = cdata;
			else if (!strcmp(s.word, "ENTITY"))
				return " declares entities, which no palette "
				       "file needs";
			else if (!strcmp(s.word, "ATTLIST"))
				return " declares attribute types, which no "
				       "palette file needs";
			else if (isspace(c) || c == '>' || s.len == 9) {
				s.q = 0;
				s.st = decl;
				i--, s.at--;
			}
			break;
		}
		case comment:
		case cdata:
		case pi: {
			// "-->", "]]>", "?>"
			const unsigned char x = s.st == comment ? '-'
						: s.st == cdata ? ']'
								: '?';
			const int need = s.st == pi ? 1 : 2;
			bool closed = c == '>' && s.ends >= need;
			s.ends = c == x ? s.ends + 1 : 0;
			if (closed) {
				s.st = text;
				if (s.dlen > 0) {
					s.decl[s.dlen] = 0;
					s.dlen = -1;
					const char *e = bad_encoding(s.decl);
					if (!strncmp(s.decl, "xml", 3) &&
					    isspace((unsigned char)s.decl[3]) &&
					    e) {
						snprintf(
							why, sizeof why,
							" is in the encoding "
							"\"%.40s\", which this "
							"program does not read",
							e);
						return why;
					}
				}
			}
			break;
		}
		case decl: // quoted literals may hold '>'
			if (s.q) {
				if (c == s.q)
					s.q = 0;
			} else if (c == '"' || c == '\'') {
				s.q = c;
			} else if (c == '[') {
				s.in_dtd = true;
				s.st = text;
			} else if (c == '>') {
				s.st = text;
			}
			break;
		case end_tag:
			if (c == '>')
				s.st = text;
			break;
		case tag_name:
		case attr_name: {
			const char *want =
				s.st == tag_name ? "palette" : "data";
			if (c == ':') {
				s.name = 0;
				s.data_at = s.at + 1;
			} else if (isspace(c) || c == '/' || c == '>' ||
				   c == '=') {
				bool is = s.name == (int)strlen(want);
				if (s.st == tag_name)
					s.palette = is, s.st = attrs;
				else
					s.colours = s.palette && is, s.st = eq;
				i--, s.at--;
			} else if (s.name >= 0) {
				s.name = want[s.name] == c ? s.name + 1 : -1;
			}
			break;
		}
		case attrs:
			if (c == '>')
				s.st = text;
			else if (!isspace(c) && c != '/') {
				s.st = attr_name;
				s.name = 0;
				s.data_at = s.at;
				i--, s.at--;
			}
			break;
		case eq:
			if (c == '=')
				s.st = quote;
			else if (!isspace(c))
				s.st = attrs, i--, s.at--;
			break;
		case quote:
			if (c == '"' || c == '\'') {
				s.q = c;
				s.st = value;
				s.colour = s.k = 0;
				s.done = s.cr = s.odd = false;
			} else if (!isspace(c)) {
				s.st = attrs;
			}
			break;
		case value:
			if (c == s.q) {
				if (s.colours)
					colour_end(s);
				s.st = attrs;
				break;
			}
			if (!s.colours)
				break;
			if (c == '&') {
				s.st = ref;
				s.len = 0;
				break;
			}
			// Line ends become one space, tabs and newlines spaces.
			if (!(c == '\n' && s.cr))
				colour_char(s, c);
			s.cr = c == '\r';
			break;
		case ref:
			s.cr = false;
			if (c == ';') {
				s.word[s.len] = 0;
				if (!ref_chars(s, s.word, s.len) && !s.done)
					s.odd = true;
				s.st = value;
			} else if (c == s.q) {
				s.st = value;
				i--, s.at--;
			} else if (s.len < 12) {
				s.word[s.len++] = c;
			} else {
				s.st = value;
			}
			break;
		}
	}
	return nullptr;
}

// Writes n bytes of p to the copy; when that cannot be done (a file size
// limit, no room) the library reads a file by name: gives the copy, or -1.
static int put(int out, const char *p, ssize_t n, const char *path,
	       const struct stat &st)
{
	ssize_t k = 0;
	while (k < n) {
		ssize_t w = write(out, p + k, n - k);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		k += w;
	}
	if (k == n)
		return out;
	if (!S_ISREG(st.st_mode))
		refuse(path, ": cannot copy it: ", strerror(errno));
	close(out);
	return -1;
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
	// A named pipe waits here for a writer; a signal breaks the wait off.
	int in;
	while ((in = open(path, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
		if (quit_asked())
			return -2;
	if (in < 0 || fstat(in, &st) < 0)
		refuse(path, ": ", strerror(errno));
	int out = memfd_create("palettes", MFD_CLOEXEC);
	if (out < 0 && !S_ISREG(st.st_mode))
		refuse(path,
		       " is a pipe, and there is no memfd to copy it to: ",
		       strerror(errno));
	static char buf[65536];
	long total = 0;
	scan look;
	look.out = out;
	// The program writes no file of its own: under a file size limit the
	// copy stops short, and the library reads the file by name.
	struct sigaction ign = {}, was;
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &was);
	for (;;) {
		ssize_t n = read(in, buf, sizeof buf);
		if (n < 0 && errno == EINTR && !quit_asked())
			continue;
		if (n < 0 && errno == EINTR)
			break;
		if (n < 0)
			refuse(path, ": ", strerror(errno));
		if (n == 0)
			break;
		total += n;
		if (total > most)
			refuse(path, " is over 10,000,000 bytes, more than "
				     "libxml2 reads");
		if (out >= 0)
			out = put(out, buf, n, path, st);
		look.out = out;
		if (const char *why = look_at(look, buf, n))
			refuse(path, why);
	}
	sigaction(SIGXFSZ, &was, nullptr);
	close(in);
	if (quit_asked()) {
		if (out >= 0)
			close(out);
		return -2;
	}
	if (look.unfixed || (look.short_data && out < 0))
		refuse(path, " has a palette whose colours end within one, "
			     "and no copy to leave it out of");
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
