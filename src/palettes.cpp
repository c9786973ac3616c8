// The palette file, read here and handed to the library as its finished
// table (the_palettes, npalettes): the library then never opens it, and
// both builds read a file the same way. The palettes are the ones the
// library's own reader keeps (every <palette> element that is not inside
// another, its number as atoi gives it, its name cut to 63 bytes, its 256
// colours "00rrggbb" each followed by any white space), less the ones it
// would make black.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pocketflame.h"

#define NO_PALETTES "no flame palettes could be read (see flam3_palettes)"

// Where the library looks when flam3_palettes is not set: Debian builds it
// so, and device/build gives the handheld's library the same.
static const char default_path[] = "/usr/share/flam3/flam3-palettes.xml";

constexpr long most = 10000000;

static const char *path;  // the file, for the messages
static const char *start; // its text, which ends at its first 0 byte

// The path as the message shows it.
static const char *shown()
{
	static char p[121];
	printable(path, strlen(path), p, sizeof p - 1);
	return p;
}

[[noreturn]] static void out_of_memory()
{
	die(NO_PALETTES ": %s: %s", shown(), strerror(ENOMEM));
}

// Where at is, as "line L, column C" (in bytes).
static void where(const char *at, int *line, long *col)
{
	const char *l = start;
	*line = 1;
	for (const char *c = start; c < at; c++)
		if (*c == '\n' || (*c == '\r' && c[1] != '\n'))
			++*line, l = c + 1;
	*col = at - l + 1;
}

[[noreturn]] static void not_xml(const char *at, const char *what)
{
	int line;
	long col;
	where(at, &line, &col);
	die(NO_PALETTES ": %s: line %d, column %ld: not XML (%s)", shown(),
	    line, col, what);
}

// Reads the file into a buffer with a 0 after it, and gives the file
// still open in *fd. false: a quit came first. A named pipe opened
// without waiting reads as empty while it has no writer, and poll() tells
// its end (POLLHUP) only once a writer has come and gone: until then this
// waits, taking the events every 10 ms.
static bool read_file(char **text, size_t *size, int *fd)
{
	struct stat st;
	if (stat(path, &st) == 0) {
		if (S_ISDIR(st.st_mode))
			die(NO_PALETTES ": %s is a directory", shown());
		if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
			die(NO_PALETTES ": %s is not a file", shown());
	}
	int in = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (in < 0 || fstat(in, &st) < 0)
		die(NO_PALETTES ": %s: %s", shown(), strerror(errno));
	if (st.st_size > most)
		die(NO_PALETTES ": %s is over 10,000,000 bytes", shown());
	// In pieces of 64 KB, which /proc files need; and room after the
	// text for colours() to read ahead.
	const size_t piece = 65536;
	size_t room = (S_ISREG(st.st_mode) ? st.st_size : 0) + piece + 1;
	char *buf = static_cast<char *>(malloc(room));
	size_t n = 0;
	if (!buf)
		out_of_memory();
	bool quit;
	while (!(quit = leave_asked())) {
		pollfd p = {in, POLLIN, 0};
		int ready = poll(&p, 1, 10);
		if (ready < 0 && errno != EINTR)
			die(NO_PALETTES ": %s: %s", shown(), strerror(errno));
		if (ready <= 0)
			continue;
		if (n + piece + 1 > room) {
			room = n + piece + 1 > room * 2 ? n + piece + 1
							: room * 2;
			char *more = static_cast<char *>(realloc(buf, room));
			if (!more)
				out_of_memory();
			buf = more;
		}
		ssize_t got = read(in, buf + n, piece);
		if (got < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		if (got < 0)
			die(NO_PALETTES ": %s: %s", shown(), strerror(errno));
		if (got == 0)
			break;
		n += got;
		if (n > size_t(most))
			die(NO_PALETTES ": %s is over 10,000,000 bytes",
			    shown());
	}
	buf[n] = 0;
	*fd = in;
	*text = buf;
	*size = n;
	return !quit;
}

// The bytes' kinds, for the loops that run over the whole file.
enum { space = 1, stops_name = 2, stops_text = 4, stops_value = 8 };
constexpr std::array<unsigned char, 256> make_kinds()
{
	std::array<unsigned char, 256> k{};
	for (char c : {' ', '\t', '\n', '\r'})
		k[(unsigned char)c] |= space | stops_name;
	for (char c : "/>=<\"'&;") // and the 0 at its end
		k[(unsigned char)c] |= stops_name;
	for (char c : "<&")
		k[(unsigned char)c] |= stops_text | stops_value;
	for (char c : {'"', '\''})
		k[(unsigned char)c] |= stops_value;
	return k;
}
constexpr std::array<unsigned char, 256> kinds = make_kinds();

static inline bool is(char c, int kind)
{
	return kinds[static_cast<unsigned char>(c)] & kind;
}

static const char *skip_space(const char *p)
{
	while (is(*p, space))
		p++;
	return p;
}

static const char *skip_name(const char *p)
{
	while (!is(*p, stops_name))
		p++;
	return p;
}

static bool named(const char *p, const char *e, const char *name)
{
	size_t n = strlen(name);
	return size_t(e - p) == n && !memcmp(p, name, n);
}

// Each byte as a hex digit, 16 for one that is none.
constexpr std::array<unsigned char, 256> make_digits()
{
	std::array<unsigned char, 256> d{};
	for (int c = 0; c < 256; c++)
		d[c] = c >= '0' && c <= '9'   ? c - '0'
		       : c >= 'a' && c <= 'f' ? c - 'a' + 10
		       : c >= 'A' && c <= 'F' ? c - 'A' + 10
					      : 16;
	return d;
}
constexpr std::array<unsigned char, 256> digits = make_digits();

// The reference at p ("&...;") into out (up to 4 bytes of UTF-8); gives
// its length there and moves p past it. Nothing is expanded but character
// references and XML's five entities: another entity is refused where the
// library would see it (strict), and left out elsewhere.
static int reference(const char *&p, char *out, bool strict = true)
{
	const char *at = p++;
	unsigned long c = 0;
	if (*p == '#') {
		bool x = *++p == 'x';
		p += x;
		const char *first = p;
		unsigned d;
		for (; (d = digits[(unsigned char)*p]) < (x ? 16u : 10u); p++)
			if (c <= 0x10ffff)
				c = c * (x ? 16 : 10) + d;
		if (p == first || *p != ';')
			not_xml(at, "a character reference without its ';'");
		p++;
		bool ok = c == 0x9 || c == 0xa || c == 0xd ||
			  (c >= 0x20 && c <= 0xd7ff) ||
			  (c >= 0xe000 && c <= 0xfffd) ||
			  (c >= 0x10000 && c <= 0x10ffff);
		if (!ok)
			not_xml(at, "a reference to a character XML does not "
				    "have");
		if (c < 0x80) {
			out[0] = c;
			return 1;
		}
		int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
		for (int i = n - 1; i > 0; i--, c >>= 6)
			out[i] = 0x80 | (c & 0x3f);
		out[0] = (n == 2 ? 0xc0 : n == 3 ? 0xe0 : 0xf0) | c;
		return n;
	}
	const char *e = skip_name(p);
	if (e == p || *e != ';')
		not_xml(at, "a '&' that begins no reference");
	static const char *const five[] = {"lt", "gt", "amp", "apos", "quot"};
	for (int i = 0; i < 5; i++)
		if (named(p, e, five[i])) {
			p = e + 1;
			*out = "<>&'\""[i];
			return 1;
		}
	if (!strict) {
		p = e + 1;
		return 0;
	}
	char name[61];
	printable(p, e - p, name, 60);
	int line;
	long col;
	where(at, &line, &col);
	die(NO_PALETTES ": %s: line %d, column %ld: a value refers to the "
			"entity &%s;, and no palette file needs entities",
	    shown(), line, col, name);
}

// The value from p to its closing quote as libxml2 gives it: references
// replaced, each tab, line end and CR LF a space. Into a buffer of its
// own, which the next value reuses.
static const char *value(const char *&p, char q, size_t *len)
{
	static char *buf;
	static size_t room;
	size_t n = 0;
	for (;;) {
		if (n + 12 >= room) { // and room for colours() to read ahead
			size_t r = room ? room * 2 : 4096;
			char *more = static_cast<char *>(realloc(buf, r));
			if (!more)
				out_of_memory();
			buf = more, room = r;
		}
		char c = *p;
		if (c == q)
			break;
		if (!c)
			not_xml(p, "the file ends in a value");
		if (c == '<')
			not_xml(p, "a '<' in a value");
		if (c == '&') {
			n += reference(p, buf + n);
			continue;
		}
		if (c == '\r' && p[1] == '\n')
			p++;
		buf[n++] = is(c, space) ? ' ' : c;
		p++;
	}
	p++;
	buf[n] = 0;
	*len = n;
	return buf;
}

// The value from p to its quote q, skipped; gives where it stops: at q,
// or at a '&' when it has a reference.
static const char *value_end(const char *p, char q)
{
	for (;; p++) {
		while (!is(*p, stops_value))
			p++;
		if (*p == q || *p == '&')
			return p;
		if (*p == '<')
			not_xml(p, "a '<' in a value");
		if (!*p)
			not_xml(p, "the file ends in a value");
	}
}

// 256 colours as the library reads them, each "00rrggbb" within the
// value, then any white space. Where glibc's sscanf is lenient (a sign,
// "0x", white space inside a colour) this takes none. Gives where it
// stopped, or nullptr when a colour is not one. It reads a colour's 8
// bytes at once: the text has room for them after its 0, which is not a
// digit.
static const char *colours(const char *v, unsigned char (*c)[3])
{
	auto u = reinterpret_cast<const unsigned char *>(v);
	for (int i = 0; i < 256; i++) {
		const unsigned r0 = digits[u[2]], r1 = digits[u[3]],
			       g0 = digits[u[4]], g1 = digits[u[5]],
			       b0 = digits[u[6]], b1 = digits[u[7]];
		if (u[0] != '0' || u[1] != '0' ||
		    ((r0 | r1 | g0 | g1 | b0 | b1) & 16))
			return nullptr;
		c[i][0] = r0 << 4 | r1;
		c[i][1] = g0 << 4 | g1;
		c[i][2] = b0 << 4 | b1;
		u += 8;
		// White space is at most ' ', a digit and a quote are not.
		if (*u <= ' ')
			while (kinds[*u] & space)
				u++;
	}
	return reinterpret_cast<const char *>(u);
}

// atoi as glibc has it on a 64-bit long: strtol's saturation, then the
// low 32 bits.
static int number(const char *v)
{
	while (*v == ' ' || (*v >= '\t' && *v <= '\r'))
		v++;
	bool neg = *v == '-';
	v += *v == '-' || *v == '+';
	const uint64_t limit = neg ? uint64_t(1) << 63 : INT64_MAX;
	uint64_t n = 0;
	for (; *v >= '0' && *v <= '9'; v++) {
		unsigned d = *v - '0';
		n = n > (limit - d) / 10 ? limit : n * 10 + d;
	}
	return int32_t(uint32_t(neg ? 0 - n : n));
}

// Open elements, for their end tags; libxml2 stops at 256 deep.
static struct {
	const char *name;
	size_t len;
} opened[1024];

// The namespace prefixes (xmlns:P) declared by the open elements and the
// tag being read, innermost last, with the depth inside their element:
// libxml2 names an element or attribute by its local part when its prefix
// is declared. A bound keeps each look-up short.
static struct {
	const char *name;
	size_t len;
	int depth;
} prefixes[32];
static int nprefixes;

// The attribute named from a to e, when it declares a prefix.
static void declare(const char *a, const char *e, int depth)
{
	if (e - a <= 6 || memcmp(a, "xmlns:", 6))
		return;
	if (nprefixes == 32)
		not_xml(a, "over 32 namespace prefixes declared at once");
	prefixes[nprefixes++] = {a + 6, size_t(e - a - 6), depth};
}

// The local part of the name from n to e when its prefix is declared;
// else the whole name.
static const char *local(const char *n, const char *e)
{
	const char *c = static_cast<const char *>(memchr(n, ':', e - n));
	if (!c)
		return n;
	bool known = named(n, c, "xml");
	for (int i = nprefixes - 1; i >= 0 && !known; i--)
		known = prefixes[i].len == size_t(c - n) &&
			!memcmp(prefixes[i].name, n, c - n);
	return known ? c + 1 : n;
}

// A tag's attributes, from p after its name to past its end; a palette's
// number, name and colours into pal when there is one, the prefixes it
// declares for the element at depth (unless -1). Gives whether the tag was
// empty (/>), and in *colour whether it has 256 colours.
static bool attributes(const char *&p, lib_palette *pal, bool *colour,
		       int depth)
{
	bool seen[3] = {};
	*colour = false;
	for (;;) {
		const char *at = p;
		p = skip_space(p);
		if (*p == '>' || (*p == '/' && p[1] == '>'))
			break;
		const char *n = p, *e = skip_name(p);
		if (p == at || e == n)
			not_xml(p, "an attribute without a name or a space "
				   "before it");
		p = skip_space(e);
		if (*p != '=')
			not_xml(p, "an attribute without '='");
		p = skip_space(p + 1);
		const char q = *p++;
		if (q != '"' && q != '\'')
			not_xml(p - 1, "a value without quotes");
		if (depth >= 0)
			declare(n, e, depth + 1);
		const char *l = pal ? local(n, e) : n;
		int which = !pal                    ? -1
			    : named(l, e, "number") ? 0
			    : named(l, e, "name")   ? 1
			    : named(l, e, "data")   ? 2
						    : -1;
		// Of two that share a local name, libxml2 gives the first.
		if (which < 0 || seen[which]) {
			while (*(p = value_end(p, q)) == '&') {
				char ref[4];
				reference(p, ref, pal);
			}
			p++;
			continue;
		}
		seen[which] = true;
		size_t len;
		if (which == 0) {
			pal->number = number(value(p, q, &len));
		} else if (which == 1) {
			const char *v = value(p, q, &len);
			memcpy(pal->name, v, len < 63 ? len : 63);
		} else {
			// Straight from the file while there is no reference:
			// its white space is white space either way.
			const char *end = colours(p, pal->colors);
			const char *stop = value_end(end ? end : p, q);
			if (*stop == '&') {
				const char *v = value(p, q, &len);
				*colour = colours(v, pal->colors) != nullptr;
			} else {
				*colour = end != nullptr;
				p = stop + 1;
			}
		}
	}
	const bool empty = *p == '/';
	p += empty ? 2 : 1;
	return empty;
}

static size_t room; // the_palettes' length

// The palette into the table, unless the library would make it black.
static void keep(const lib_palette &pal)
{
	bool dark = true;
	for (int i = 0; i < 256 && dark; i++)
		dark = !pal.colors[i][0] && !pal.colors[i][1] &&
		       !pal.colors[i][2];
	if (dark)
		return;
	if (size_t(npalettes) == room) {
		size_t r = room ? room * 2 : 256;
		void *more = realloc(the_palettes, r * sizeof pal);
		if (!more)
			out_of_memory();
		the_palettes = static_cast<lib_palette *>(more);
		room = r;
	}
	the_palettes[npalettes++] = pal;
}

// What follows "<" + s at p, to the end of the markup: a comment, a PI,
// a CDATA section.
static const char *past(const char *p, const char *end, const char *what)
{
	const char *e = strstr(p, end);
	if (!e)
		not_xml(p, what);
	return e + strlen(end);
}

// The document type, its internal subset too, skipped: quoted strings,
// comments and PIs in it may hold any bracket.
static const char *doctype(const char *p)
{
	for (bool subset = false;; p++) {
		const char c = *p;
		const char *e = c == '"' || c == '\'' ? strchr(p + 1, c) : p;
		if (!c || !e)
			not_xml(p, "the file ends in the document type");
		p = e;
		if (subset && !strncmp(p, "<!--", 4))
			p = past(p + 4, "-->", "a comment without end") - 1;
		else if (subset && !strncmp(p, "<?", 2))
			p = past(p + 2, "?>", "a PI without end") - 1;
		else if (c == '[' || c == ']')
			subset = c == '[';
		else if (c == '>' && !subset)
			return p + 1;
	}
}

// The palettes of the text at start. false: a quit came first.
static bool parse()
{
	const char *p = start;
	if (!strncmp(p, "\xef\xbb\xbf", 3))
		p += 3;
	int depth = 0, in_palette = 0; // the palette's depth, 0: none
	nprefixes = 0;
	bool root = false, dtd = false;
	const char *check = p;
	for (;;) {
		if (p >= check) {
			if (leave_asked())
				return false;
			check = p + 65536;
		}
		const char c = *p;
		if (!c)
			break;
		if (is(c, space)) {
			p = skip_space(p);
		} else if (c != '<') {
			if (!depth)
				not_xml(p,
					root ? "text after the root element"
					     : "text before the root element");
			while (*p == '&' || !is(*p, stops_text)) {
				char ref[4];
				if (*p == '&')
					reference(p, ref, false);
				else
					p++;
			}
		} else if (p[1] == '?') {
			p = past(p + 2, "?>", "a PI without end");
		} else if (!strncmp(p, "<!--", 4)) {
			p = past(p + 4, "-->", "a comment without end");
		} else if (!strncmp(p, "<![CDATA[", 9) && depth) {
			p = past(p + 9, "]]>", "a CDATA section without end");
		} else if (!strncmp(p, "<!DOCTYPE", 9) && !root && !dtd) {
			dtd = true;
			p = doctype(p + 9);
		} else if (p[1] == '!') {
			not_xml(p, "a '<!' that begins no comment, CDATA "
				   "section or document type");
		} else if (p[1] == '/') {
			const char *n = p + 2, *e = skip_name(n);
			if (!depth || e == n ||
			    size_t(e - n) != opened[depth - 1].len ||
			    memcmp(n, opened[depth - 1].name, e - n))
				not_xml(p, "an end tag that closes no element");
			p = skip_space(e);
			if (*p++ != '>')
				not_xml(p - 1, "an end tag without '>'");
			if (in_palette == depth--)
				in_palette = 0;
			while (nprefixes &&
			       prefixes[nprefixes - 1].depth > depth)
				nprefixes--;
		} else {
			const char *n = p + 1, *e = skip_name(n);
			if (e == n)
				not_xml(p, "a '<' that begins no element");
			if (root && !depth)
				not_xml(p, "a second root element");
			if (depth == 1024)
				not_xml(p, "elements 1,024 deep");
			root = true;
			p = e;
			lib_palette pal;
			bool counts, colour, empty;
			// A tag that declares prefixes is read again with them:
			// they count for its own name and attributes.
			for (int was = nprefixes, pass = 0; pass < 2; pass++) {
				counts = !in_palette &&
					 named(local(n, e), e, "palette");
				if (counts)
					memset(&pal, 0, sizeof pal);
				p = e;
				empty = attributes(p, counts ? &pal : nullptr,
						   &colour, pass ? -1 : depth);
				if (nprefixes == was)
					break;
			}
			if (counts && colour)
				keep(pal);
			if (counts && !empty)
				in_palette = depth + 1;
			while (empty && nprefixes &&
			       prefixes[nprefixes - 1].depth > depth)
				nprefixes--;
			if (!empty)
				opened[depth++] = {n, size_t(e - n)};
		}
	}
	if (depth)
		not_xml(p, "the file ends inside an element");
	if (!root)
		not_xml(p, "no element");
	return true;
}

// A palette numbered below 0 works, but the library takes its number for
// a failure and says "setting to all white" for each genome drawn with
// it. Nothing shows the number: each such number gets one that no
// palette has, and the library still finds the same palette by it.
static void renumber()
{
	int top = -1;
	for (int i = 0; i < npalettes; i++)
		if (the_palettes[i].number > top)
			top = the_palettes[i].number;
	int fresh = top < INT32_MAX - npalettes ? top + 1 : 0;
	for (int i = 0; i < npalettes; i++) {
		const int was = the_palettes[i].number;
		if (was >= 0)
			continue;
		bool used = true;
		while (used) {
			used = false;
			for (int k = 0; k < npalettes && !used && fresh <= top;
			     k++)
				used = the_palettes[k].number == fresh;
			fresh += used;
		}
		for (int k = i; k < npalettes; k++)
			if (the_palettes[k].number == was)
				the_palettes[k].number = fresh;
		fresh++;
	}
}

void need_palettes()
{
	if (npalettes > 0)
		return;
	// Empty names none, as for SDL.
	const char *env = getenv("flam3_palettes");
	path = env && *env ? env : default_path;
	free(the_palettes); // what a reader before may have left
	the_palettes = nullptr;
	npalettes = 0;
	room = 0;
	char *text;
	size_t size;
	int fd;
	bool read = read_file(&text, &size, &fd);
	start = text;
	const unsigned char *b = reinterpret_cast<unsigned char *>(text);
	if (size >= 2 &&
	    ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff) ||
	     (b[0] == '<' && !b[1]) || (!b[0] && b[1] == '<')))
		die(NO_PALETTES ": %s is in UTF-16, which the program does "
				"not read",
		    shown());
	bool done = read && parse();
	// Closed only now: a test sees when the palettes are read.
	close(fd);
	free(text);
	if (!done) {
		npalettes = 0; // a quit while reading: no error
		return;
	}
	if (npalettes == 0)
		die(NO_PALETTES ": %s has no palette with colours", shown());
	renumber();
}
