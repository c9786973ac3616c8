// Preloaded into the program by the end-to-end driver where a case counts
// renders: it stands in for the library's flam3_render and watches the
// progress hook, and says at exit how many flames there were (renders with
// the bar's hook, which has the background as its parameter; the job's
// small previews have a hook without one) and how many of them the hook
// stopped.
//
// While the file that e2e_stop_at_bars names is there, the program stops
// itself (SIGSTOP) right after the hook has drawn a render's first red bar
// and its first green one, for the driver to look at the screen then and
// let it go on: what the screen shows there does not hang on how busy the
// machine is.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <flam3.h>
}

static int renders, stopped;
static int (*hook)(void *, double, int, double);
static bool stops;
static const char *stop_at_bars = getenv("e2e_stop_at_bars");
static bool red, green; // drawn in this render

// sdl12-compat shows an update only a frame after the last one it showed:
// a bar the hook sent right after the job's flip is not on the screen yet,
// and the render's next update would show it. A frame later the bar's rows
// are sent again, as that update would, before the driver looks.
static void show_bar()
{
	using surface_fn = void *(*)();
	using update_fn =
		void (*)(void *, int32_t, int32_t, uint32_t, uint32_t);
	static auto surface = reinterpret_cast<surface_fn>(
		dlsym(RTLD_DEFAULT, "SDL_GetVideoSurface"));
	static auto update = reinterpret_cast<update_fn>(
		dlsym(RTLD_DEFAULT, "SDL_UpdateRect"));
	void *screen = surface ? surface() : nullptr;
	if (!screen || !update)
		return;
	usleep(20000);
	update(screen, 0, 230, 320, 3);
}

static int watch(void *p, double fraction, int stage, double eta)
{
	int r = hook(p, fraction, stage, eta);
	stops = stops || r;
	// The hook draws green in density estimation, from its first row on,
	// and red once it has an estimate.
	bool &drawn = stage ? green : red;
	if (stop_at_bars && !r && (stage ? fraction > 0 : eta > 0) && !drawn &&
	    access(stop_at_bars, F_OK) == 0) {
		drawn = true;
		show_bar();
		kill(getpid(), SIGSTOP);
	}
	return r;
}

extern "C" int flam3_render(flam3_frame *f, void *out, int field, int nchan,
			    int transp, stat_struct *stats)
{
	using fn = int (*)(flam3_frame *, void *, int, int, int, stat_struct *);
	static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "flam3_render"));
	hook = f->progress;
	if (!hook || !f->progress_parameter)
		return real(f, out, field, nchan, transp, stats);
	renders++;
	stops = red = green = false;
	f->progress = watch;
	int r = real(f, out, field, nchan, transp, stats);
	f->progress = hook;
	stopped += stops;
	return r;
}

__attribute__((destructor)) static void report()
{
	fprintf(stderr, "e2e: %d renders, %d stopped\n", renders, stopped);
}
