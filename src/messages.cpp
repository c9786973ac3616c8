// Messages: the one line a failure ends with, what the libraries write on
// stderr kept back, and text made safe for a terminal.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "pocketflame.h"

// The user's stderr while the libraries' is hushed.
static int kept = -1;

// The line in one write, to the user's stderr even while hushed: a crash
// in the middle of it, or the display lost under SDL_Init, leaves no half
// line and no silence.
static void say(const char *fmt, va_list a)
{
	static char line[4096] = "pocketflame: ";
	const size_t head = strlen("pocketflame: ");
	int n = vsnprintf(line + head, sizeof line - head - 1, fmt, a);
	size_t len = head +
		     (n < 0 ? 0 : std::min(size_t(n), sizeof line - head - 2));
	line[len++] = '\n';
	if (write(kept >= 0 ? kept : 2, line, len) < 0)
		return; // nowhere to say it
}

// Every failure ends here, so the display is always restored.
void die(const char *fmt, ...)
{
	va_list a;
	va_start(a, fmt);
	say(fmt, a);
	va_end(a);
	shut_down();
	exit(1);
}

void die_at_once(const char *fmt, ...)
{
	va_list a;
	va_start(a, fmt);
	say(fmt, a);
	va_end(a);
	_exit(1);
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
	if (kept < 0)
		kept = err;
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
	if (kept == err)
		kept = -1;
	clearerr(stderr);
#if defined(__SANITIZE_ADDRESS__)
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(2)));
#endif
}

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
	// Overlong forms (0xc0 and 0xc1 never lead), UTF-16's surrogates,
	// beyond U+10FFFF: a terminal may take them for what they are not.
	const unsigned char d = ok && k > 2 ? s[i + 1] : 0x80;
	if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0) ||
	    (c == 0xf0 && d < 0x90) || (c == 0xf4 && d >= 0x90))
		ok = false;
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
