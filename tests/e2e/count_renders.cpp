// Preloaded into the program by the end-to-end driver where a case counts
// renders: it stands in for the library's flam3_render and watches the
// progress hook, and says at exit how many flames there were (renders with
// the bar's hook, which has the background as its parameter; the job's
// small previews have a hook without one) and how many of them the hook
// stopped.
#include <dlfcn.h>

#include <cstdio>

extern "C" {
#include <flam3.h>
}

static int renders, stopped;
static int (*hook)(void *, double, int, double);
static bool stops;

static int watch(void *p, double fraction, int stage, double eta)
{
	int r = hook(p, fraction, stage, eta);
	stops = stops || r;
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
	stops = false;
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
