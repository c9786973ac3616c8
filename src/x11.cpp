// The window on X, watched on a connection of the program's own: a window
// destroyed by another client is a quit from the system, and the display
// lost ends the program.
#include <cerrno>
#include <cstring>

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include "pocketflame.h"

#if defined(SDL_VIDEO_DRIVER_X11)
// SDL 1.2 does not notice a window destroyed at all; sdl12-compat, and both
// on their next drawing, end the program on the X error. So the window is
// watched here, and errors that say it is gone are no more than a quit.
// The handlers go in before SDL_Init: both SDLs chain theirs to them and
// put them back when they close the display, after their last request
// about the window.
static Display *own;
static Window wins[2];
static XErrorHandler next_on_error;

static int on_x_error(Display *d, XErrorEvent *e)
{
	for (Window w : wins)
		if (w && e->resourceid == w) {
			// Anything else about it, a BadMatch from a focus
			// request say, is harmless.
			if (e->error_code == BadWindow ||
			    e->error_code == BadDrawable)
				quit_from_system();
			return 0;
		}
	return next_on_error ? next_on_error(d, e) : 0;
}

// Xlib ends the process when this returns, with two lines of its own. The
// display is gone, or Xlib had no memory for its buffers (under SDL_Init
// in a tight address space): there is nothing to give back, and SDL
// would only ask it again.
static int on_x_lost(Display *d)
{
	if (errno == ENOMEM)
		die_at_once("cannot talk to the display %s: %s",
			    DisplayString(d), strerror(ENOMEM));
	die_at_once("lost the connection to the display %s", DisplayString(d));
}

void catch_x_errors()
{
	wins[0] = wins[1] = 0;
	if (!next_on_error) { // once: SDL gives them back
		next_on_error = XSetErrorHandler(on_x_error);
		XSetIOErrorHandler(on_x_lost);
	}
}

void watch_window()
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
		return;
	own = XOpenDisplay(DisplayString(info.info.x11.display));
	if (!own)
		return;
	wins[0] = info.info.x11.wmwindow;
	wins[1] = info.info.x11.window;
	for (Window w : wins)
		if (w)
			XSelectInput(own, w, StructureNotifyMask);
	// sdl12-compat drops the icon name: SDL 2 has none.
	XSetIconName(own, wins[0] ? wins[0] : wins[1], "pocketflame");
	XFlush(own);
}

void take_x()
{
	while (own && XPending(own)) {
		XEvent e;
		XNextEvent(own, &e);
		if (e.type == DestroyNotify)
			quit_from_system();
	}
}

bool key_down(SDLKey k)
{
	char keys[32];
	if (!own || !XQueryKeymap(own, keys))
		return false;
	KeyCode c =
		XKeysymToKeycode(own, k == SDLK_RETURN ? XK_Return : XK_Escape);
	return c && keys[c / 8] & (1 << (c % 8));
}

void unwatch_window()
{
	if (own)
		XCloseDisplay(own);
	own = nullptr;
}
#else
// No X here (the handheld): SDL's events are all there is.
void catch_x_errors() {}
void watch_window() {}
void take_x() {}
bool key_down(SDLKey)
{
	return false;
}
void unwatch_window() {}
#endif
