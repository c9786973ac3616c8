// Start-up: what the process needs before it opens the display, whatever
// it was started with.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "pocketflame.h"

// A standard stream closed at start would be the next file opened: the X
// connection, say, and the messages would go into the X protocol stream.
static void open_std_fds()
{
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
			die("cannot open /dev/null: %s", strerror(errno));
}

// Text, or a number, appended at `at`.
static void put(char *&at, const char *s)
{
	while (*s)
		*at++ = *s++;
}
static void put(char *&at, unsigned long n)
{
	char d[24];
	int k = 0;
	do
		d[k++] = char('0' + n % 10);
	while (n /= 10);
	while (k)
		*at++ = d[--k];
}

// The library's render keeps some 120 KB on the stack of the thread that
// calls it; threads get stacks of the limit's size, the main one too.
static void raise_stack()
{
	const rlim_t need = 256 << 10;
	rlimit r;
	if (getrlimit(RLIMIT_STACK, &r) || r.rlim_cur >= need)
		return;
	r.rlim_cur = need;
	if (r.rlim_max < need || setrlimit(RLIMIT_STACK, &r)) {
		// Under 16 KB printf itself runs out of stack: the line is
		// made by hand, and nothing is open yet to give back.
		static char line[128];
		char *at = line;
		put(at, "pocketflame: the stack limit is too small: ");
		put(at, (unsigned long)(r.rlim_max >> 10));
		put(at, " KB, under the ");
		put(at, (unsigned long)(need >> 10));
		put(at, " KB a render needs\n");
		[[maybe_unused]] ssize_t said = write(2, line, at - line);
		_exit(1);
	}
	pthread_attr_t a;
	if (!pthread_attr_init(&a)) {
		pthread_attr_setstacksize(&a, need);
		pthread_setattr_default_np(&a);
		pthread_attr_destroy(&a);
	}
}

static void on_signal(int)
{
	quit_from_system();
}

// With no display, SDL falls back to text art in the terminal (through
// curses, which ends the process when it does not know the terminal) and
// sdl12-compat to an offscreen surface nobody sees. Only someone who names
// such a driver gets it; otherwise curses gets a terminal type it always
// knows, and the fallback is refused. An empty name names none, for SDL too.
static bool driver_named()
{
	const char *name = getenv("SDL_VIDEODRIVER");
	const bool named = name && *name;
	if (name && !named)
		unsetenv("SDL_VIDEODRIVER");
	// libcaca's null driver leaves the terminal alone: the fallback is
	// refused before it draws anything there.
	if (!named) {
		setenv("TERM", "dumb", 1);
		setenv("CACA_DRIVER", "null", 1);
	}
	return named;
}

// sdl12-compat draws through SDL2, which would take OpenGL even for this
// window: Mesa's 30 threads, 90 MB more, and its shader cache written under
// the home directory. Without a session bus address, SDL2's D-Bus library
// starts a bus of its own (dbus-launch), which writes a file there too and
// outlives the program. Settings of the user's own win; SDL 1.2 reads
// none of these.
static void quiet_sdl2()
{
	setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
	setenv("SDL_RENDER_DRIVER", "software", 0);
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
	setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

bool start_up()
{
	open_std_fds();
	raise_stack();
	// Installed before SDL_Init, these stay: SDL puts its own only where
	// none is.
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
#ifdef M_ARENA_MAX
	// glibc gives a thread that mallocs an arena of its own, 64 MB of
	// address space (128 MB while it is aligned): the progress hook's
	// thread does, once a run, and the render's next thread then found
	// no room. With the workers' one malloc, one arena costs nothing.
	mallopt(M_ARENA_MAX, 1);
#endif
	const bool named = driver_named();
	quiet_sdl2();
	return named;
}
