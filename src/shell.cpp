// The shell: opens the display, shows the title, renders a first flame and
// then runs the key loop until ESCAPE.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL_image.h>

#include "pocketflame.h"
#include "title_png.h"

SDL_Surface *screen, *flame, *render;
double eta0;

// Every failure after SDL_Init ends here, so the display is always restored.
void die(const char *what, const char *why)
{
	if (why)
		fprintf(stderr, "pocketflame: %s: %s\n", what, why);
	else
		fprintf(stderr, "pocketflame: %s\n", what);
	SDL_FreeSurface(flame);
	SDL_FreeSurface(render);
	SDL_Quit();
	unwatch_window();
	exit(1);
}

// The 320x240x32 mode, and the surface the library renders into.
void set_mode()
{
	screen = SDL_SetVideoMode(320, 240, 32, 0);
	if (!screen)
		die("cannot set the 320x240x32 video mode", SDL_GetError());
	// Bytes R, G, B, unused in memory, as the library writes them.
	constexpr bool le = SDL_BYTEORDER == SDL_LIL_ENDIAN;
	render = SDL_CreateRGBSurface(
		0, 320, 240, 32, le ? 0x000000FF : 0xFF000000,
		le ? 0x0000FF00 : 0x00FF0000, le ? 0x00FF0000 : 0x0000FF00, 0);
	if (!render)
		die("cannot create the render surface", SDL_GetError());
}

// What the keys and the system have asked for. SDL's queue holds 128
// events, a key press and its release are two, and it drops what does not
// fit, ESCAPE too: so every event is counted here as SDL takes it in and
// never queued. A quit from the system (SIGINT, SIGTERM, the window
// closed) ends the program at once; ESCAPE waits for the RETURNs before it.
static int returns;
static bool escape, exposed;
static volatile sig_atomic_t stop;

static int SDLCALL take(const SDL_Event *e)
{
	SDLKey k = e->type == SDL_KEYDOWN ? e->key.keysym.sym : SDLK_UNKNOWN;
	if (k == SDLK_RETURN)
		returns++;
	else if (k == SDLK_ESCAPE)
		escape = true;
	else if (e->type == SDL_QUIT)
		stop = 1;
	else if (e->type == SDL_VIDEOEXPOSE)
		exposed = true;
	return 0;
}

static void on_signal(int)
{
	stop = 1;
}

void quit_from_system()
{
	stop = 1;
}

// Pumping runs take() on what has arrived; what is pushed into the queue
// comes out here.
static void take_events()
{
	SDL_Event e;
	while (SDL_PollEvent(&e))
		take(&e);
	take_x();
	// sdl12-compat leaves an uncovered window black.
	if (exposed) {
		exposed = false;
		SDL_Flip(screen);
	}
}

// The progress hook asks this while a render runs: the events come in
// every 10 ms, so that a quit from the system ends the render at once and
// no key is lost however long it takes.
bool quit_asked()
{
	static Uint32 taken;
	Uint32 now = SDL_GetTicks();
	if (!stop && now - taken >= 10) {
		taken = now;
		take_events();
	}
	return stop;
}

void show_new_flame()
{
	render_random_flame();
	if (stop)
		return; // abandoned
	SDL_BlitSurface(render, nullptr, screen, nullptr);
	SDL_Flip(screen);
	SDL_BlitSurface(render, nullptr, flame, nullptr);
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

// A standard stream closed at start would be the next file opened: the X
// connection, say, and the messages would go into the X protocol stream.
// The library's render keeps some 120 KB on the stack of the thread that
// calls it; threads get stacks of the limit's size, the main one too.
static void start_up()
{
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
			die("cannot open /dev/null", strerror(errno));
	const rlim_t need = 256 << 10;
	rlimit r;
	if (getrlimit(RLIMIT_STACK, &r) || r.rlim_cur >= need)
		return;
	r.rlim_cur = need;
	if (r.rlim_max < need || setrlimit(RLIMIT_STACK, &r)) {
		char why[80];
		snprintf(why, sizeof why,
			 "%lu KB, under the %lu KB a render needs",
			 (unsigned long)(r.rlim_max >> 10),
			 (unsigned long)(need >> 10));
		die("the stack limit is too small", why);
	}
	pthread_attr_t a;
	if (!pthread_attr_init(&a)) {
		pthread_attr_setstacksize(&a, need);
		pthread_setattr_default_np(&a);
		pthread_attr_destroy(&a);
	}
}

// On a screen of 10 bits a channel (depth 30), SDL 1.2 makes a format
// whose losses are -2, shifts 8-bit values by a negative count and draws
// black. The top 8 bits of each channel do: shift by what was lost. Says
// whether it had to.
static bool deepen(SDL_PixelFormat *f)
{
	Uint8 *loss[] = {&f->Rloss, &f->Gloss, &f->Bloss};
	Uint8 *shift[] = {&f->Rshift, &f->Gshift, &f->Bshift};
	bool deep = false;
	for (int i = 0; i < 3; i++)
		if (Sint8(*loss[i]) < 0) {
			*shift[i] -= Sint8(*loss[i]);
			*loss[i] = 0;
			deep = true;
		}
	return deep;
}

int run()
{
	start_up();
	returns = 0;
	escape = exposed = false;
	stop = 0;
	// Installed before SDL_Init, these stay: SDL puts its own only where
	// none is.
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);

	// With no display, SDL falls back to text art in the terminal (through
	// curses, which ends the process when it does not know the terminal)
	// and sdl12-compat to an offscreen surface nobody sees. Only someone
	// who names such a driver gets it; otherwise give curses a terminal
	// type it always knows, and refuse the fallback. An empty name names
	// none, for SDL too.
	const char *name = getenv("SDL_VIDEODRIVER");
	const bool chosen = name && *name;
	if (name && !chosen)
		unsetenv("SDL_VIDEODRIVER");
	// libcaca's null driver leaves the terminal alone: the fallback is
	// refused before it draws anything there.
	if (!chosen) {
		setenv("TERM", "dumb", 1);
		setenv("CACA_DRIVER", "null", 1);
	}
	quiet_sdl2();
	// What SDL's drivers say while they look for a display (libwayland's
	// "XDG_RUNTIME_DIR is invalid or not set" under sdl12-compat) comes
	// before the one line that tells why none opened.
	int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	int err = null < 0 ? -1 : hush(null);
	if (null >= 0)
		close(null);
	catch_x_errors();
	int up = SDL_Init(SDL_INIT_VIDEO);
	unhush(err);
	if (up < 0)
		die("cannot open the display", SDL_GetError());
	SDL_SetEventFilter(take);
	char drv[16] = "";
	SDL_VideoDriverName(drv, sizeof drv);
	if (!chosen && (!strcmp(drv, "aalib") || !strcmp(drv, "caca") ||
			!strcmp(drv, "offscreen")))
		die("cannot open the display", "no graphical display found");
	SDL_ShowCursor(0);
	SDL_WM_SetCaption("pocketflame", "pocketflame");
	set_mode();
	deepen(screen->format);
	watch_window();
	SDL_Flip(screen);

	SDL_Surface *title =
		IMG_Load_RW(SDL_RWFromConstMem(title_png, sizeof title_png), 1);
	if (!title)
		die("cannot decode the title picture", IMG_GetError());
	// The background is blitted again and again: in the display's own
	// format that is a plain copy. The title is opaque, and the format has
	// no alpha, so nothing is blended.
	flame = SDL_DisplayFormat(title);
	if (flame && deepen(flame->format)) // it was converted to black
		SDL_BlitSurface(title, nullptr, flame, nullptr);
	SDL_FreeSurface(title);
	if (!flame)
		die("cannot convert the title picture", SDL_GetError());
	SDL_BlitSurface(flame, nullptr, screen, nullptr);
	SDL_Flip(screen);

	show_new_flame();

	// RETURNs pressed before or after ESCAPE all render before it quits.
	// SDL 1.2 has no wait that a signal ends, and its own waits in steps
	// of 10 ms.
	while (!stop) {
		take_events();
		if (stop)
			break;
		if (returns > 0) {
			returns--;
			show_new_flame();
		} else if (escape) {
			break;
		} else {
			SDL_Delay(10);
		}
	}

	SDL_FreeSurface(flame);
	SDL_FreeSurface(render);
	SDL_Quit();
	unwatch_window();
	return 0;
}
