// The viewer with time stamps: prints "stamp title T" when the flip that
// puts the title on the screen returns, and "stamp flame T" when the one
// that shows the first finished flame does (T: CLOCK_MONOTONIC seconds, the
// clock flamebench launch reads before it starts us). Otherwise it is the
// program itself.
#include <SDL_image.h>
#include <cstdio>
#include <ctime>

#include "pocketflame.h"

static int next; // 1: the next flip shows the title, 2: the first flame
static bool done;

static void stamp(const char *what)
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	fprintf(stderr, "stamp %s %.6f\n", what, t.tv_sec + t.tv_nsec / 1e9);
}

extern "C" {
SDL_Surface *__real_IMG_Load_RW(SDL_RWops *, int);
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
int __real_SDL_Flip(SDL_Surface *);

SDL_Surface *__wrap_IMG_Load_RW(SDL_RWops *src, int freesrc)
{
	next = 1;
	return __real_IMG_Load_RW(src, freesrc);
}

// The first flame's render (a preview's hook has no background): the next
// flip shows it.
int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	if (f->progress_parameter && !done)
		next = 2;
	return r;
}

int __wrap_SDL_Flip(SDL_Surface *s)
{
	int r = __real_SDL_Flip(s);
	if (next == 1)
		stamp("title");
	else if (next == 2) {
		stamp("flame");
		done = true;
	}
	next = 0;
	return r;
}
}
