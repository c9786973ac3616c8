// The window on X, watched on a connection of the program's own: a window
// destroyed by another client, and keys however close together.
#include <cstring>

#include <dlfcn.h>

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#endif

#include "pocketflame.h"

#if defined(SDL_VIDEO_DRIVER_X11)
// A window destroyed by another client is a quit from the system too. SDL
// 1.2 does not notice at all; sdl12-compat, and both on their next drawing,
// end the program on the X error. So the window is watched on a connection
// of the program's own, and errors about it are no more than a quit. The
// handler goes in before SDL_Init: both SDLs chain theirs to it and put it
// back when they close the display, after their last request about the
// window.
static struct {
	Display *(*open)(const char *);
	int (*select)(Display *, Window, long);
	int (*pending)(Display *);
	int (*next)(Display *, XEvent *);
	int (*close)(Display *);
	XErrorHandler (*on_error)(XErrorHandler);
	int (*icon_name)(Display *, Window, const char *);
	int (*flush)(Display *);
	Bool (*detectable)(Display *, Bool, Bool *);
	KeySym (*lookup)(XKeyEvent *, int);
} x;
static Display *own;
static Window wins[2];
static XErrorHandler next_on_error;

static int on_x_error(Display *d, XErrorEvent *e)
{
	for (Window w : wins)
		if (w && e->resourceid == w) {
			quit_from_system();
			return 0;
		}
	return next_on_error ? next_on_error(d, e) : 0;
}

// libX11 through dlopen: only SDL's X11 driver needs it, and the program
// does not link it.
void load_x11()
{
	static void *lib = dlopen("libX11.so.6", RTLD_LAZY);
	if (!lib)
		return;
	*(void **)&x.open = dlsym(lib, "XOpenDisplay");
	*(void **)&x.select = dlsym(lib, "XSelectInput");
	*(void **)&x.pending = dlsym(lib, "XPending");
	*(void **)&x.next = dlsym(lib, "XNextEvent");
	*(void **)&x.close = dlsym(lib, "XCloseDisplay");
	*(void **)&x.on_error = dlsym(lib, "XSetErrorHandler");
	*(void **)&x.icon_name = dlsym(lib, "XSetIconName");
	*(void **)&x.flush = dlsym(lib, "XFlush");
	*(void **)&x.detectable = dlsym(lib, "XkbSetDetectableAutoRepeat");
	*(void **)&x.lookup = dlsym(lib, "XLookupKeysym");
	if (!x.open || !x.select || !x.pending || !x.next || !x.close ||
	    !x.on_error || !x.icon_name || !x.flush || !x.detectable ||
	    !x.lookup) {
		x.open = nullptr;
		return;
	}
	wins[0] = wins[1] = 0;
	if (!next_on_error) // once: SDL gives it back
		next_on_error = x.on_error(on_x_error);
}

bool watch_window()
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!x.open || SDL_GetWMInfo(&info) != 1 ||
	    info.subsystem != SDL_SYSWM_X11)
		return false;
	own = x.open(DisplayString(info.info.x11.display));
	if (!own)
		return false;
	wins[0] = info.info.x11.wmwindow;
	wins[1] = info.info.x11.window;
	// Both SDLs take a key released and pressed again within 2 ms for the
	// key's auto-repeat, and drop the press. With the server's auto-repeat
	// as presses only (detectable auto-repeat), every press after a release
	// is a key pressed: the keys are read here, on the window SDL takes
	// them from (the top one; a child that asked for keys would keep
	// them from SDL).
	Window top = wins[0] ? wins[0] : wins[1];
	Bool detectable = False;
	bool keys_here = x.detectable(own, True, &detectable) && detectable;
	for (Window w : wins)
		if (w && w != top)
			x.select(own, w, StructureNotifyMask);
	long keys = KeyPressMask | KeyReleaseMask | FocusChangeMask;
	x.select(own, top, StructureNotifyMask | (keys_here ? keys : 0));
	// sdl12-compat drops the icon name: SDL 2 has none.
	x.icon_name(own, top, "pocketflame");
	x.flush(own);
	return keys_here;
}

// The window destroyed, and the keys when they are read here.
void take_x(int &returns, bool &escape)
{
	static bool down[256]; // by key code: a press then is a held key's
	while (own && x.pending(own)) {
		XEvent e;
		x.next(own, &e);
		if (e.type == DestroyNotify) {
			quit_from_system();
		} else if (e.type == FocusIn || e.type == FocusOut) {
			memset(down, 0, sizeof down); // releases may not come
		} else if (e.type == KeyPress || e.type == KeyRelease) {
			bool held = down[e.xkey.keycode & 255];
			down[e.xkey.keycode & 255] = e.type == KeyPress;
			if (e.type == KeyRelease || held)
				continue;
			KeySym k = x.lookup(&e.xkey, 0);
			if (k == XK_Return)
				returns++;
			else if (k == XK_Escape)
				escape = true;
		}
	}
}

void unwatch_window()
{
	if (own)
		x.close(own);
	own = nullptr;
}
#else
// No X here (the handheld): SDL's events are all there is.
void load_x11() {}
bool watch_window()
{
	return false;
}
void take_x(int &, bool &) {}
void unwatch_window() {}
#endif
