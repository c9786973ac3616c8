// Preloaded into the program by the end-to-end driver where a case needs an
// X error about the window that does not mean it is gone: as the first
// flame's render starts, the window is unmapped and focused, a BadMatch
// that the program itself gets (the error handler is the whole process's),
// and mapped again.
#include <dlfcn.h>

#include <cstdio>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

extern "C" {
#include <flam3.h>
}

static void focus_unmapped()
{
	using wminfo = int (*)(SDL_SysWMinfo *);
	auto get =
		reinterpret_cast<wminfo>(dlsym(RTLD_DEFAULT, "SDL_GetWMInfo"));
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!get || get(&info) != 1 || info.subsystem != SDL_SYSWM_X11) {
		fprintf(stderr, "e2e: no X window to focus\n");
		return;
	}
	Display *d = XOpenDisplay(DisplayString(info.info.x11.display));
	if (!d) {
		fprintf(stderr, "e2e: cannot open the display\n");
		return;
	}
	Window top = info.info.x11.wmwindow ? info.info.x11.wmwindow
					    : info.info.x11.window;
	XUnmapWindow(d, top);
	XSync(d, False);
	XSetInputFocus(d, info.info.x11.window, RevertToNone, CurrentTime);
	XSync(d, False);
	XMapWindow(d, top);
	XSync(d, False);
	XCloseDisplay(d);
	fprintf(stderr, "e2e: focused the unmapped window\n");
}

extern "C" int flam3_render(flam3_frame *f, void *out, int field, int nchan,
			    int transp, stat_struct *stats)
{
	using fn = int (*)(flam3_frame *, void *, int, int, int, stat_struct *);
	static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "flam3_render"));
	static bool done;
	if (f->progress_parameter && !done) {
		done = true;
		focus_unmapped();
	}
	return real(f, out, field, nchan, transp, stats);
}
