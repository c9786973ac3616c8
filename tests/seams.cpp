/*
 * Stands between the program and the libraries: the linker sends each wrapped call to its __wrap_
 * function, which records it in the global seam, runs the test's callbacks and, unless a render is
 * skipped, goes on to the __real_ one. Flips and updates of the screen are also copied to
 * seam.display, which tests compare with surfaces flattened by pixels_of.
 */
#include "seams.h"

#include <cerrno>

#include <pthread.h>

#include "pocketflame.h"

seams seam;

int pocketflame_main(int, char **);

int whole_program()
{
	char name[] = "pocketflame", *argv[] = {name, nullptr};
	return pocketflame_main(1, argv);
}

// Goes row by row because the pitch, in bytes, can be larger than the width. Pixels are read as
// Uint32, so the surface must have 32 bits a pixel.
std::vector<Uint32> pixels_of(SDL_Surface *s)
{
	std::vector<Uint32> v;
	SDL_LockSurface(s);
	for (int y = 0; y < s->h; y++) {
		auto row = reinterpret_cast<Uint32 *>(
			static_cast<Uint8 *>(s->pixels) + y * s->pitch);
		v.insert(v.end(), row, row + s->w);
	}
	SDL_UnlockSurface(s);
	return v;
}

std::vector<Uint32> as_screen(SDL_Surface *s)
{
	SDL_Surface *c = SDL_ConvertSurface(s, screen->format, 0);
	auto v = pixels_of(c);
	SDL_FreeSurface(c);
	return v;
}

// What an update sends: the rectangle's pixels, as the screen holds them.
static void send(SDL_Surface *s, int x, int y, int w, int h)
{
	auto px = pixels_of(s);
	// Zero width and height mean the whole surface, as in SDL_UpdateRect.
	if (!w && !h) {
		seam.display = px;
		return;
	}
	seam.display.resize(px.size());
	for (int r = y; r < y + h; r++)
		for (int c = x; c < x + w; c++)
			seam.display[r * s->w + c] = px[r * s->w + c];
}

extern "C" {
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
void __real_flam3_random(flam3_genome *, int *, int, int, int);
int __real_SDL_Flip(SDL_Surface *);
void __real_SDL_UpdateRect(SDL_Surface *, Sint32, Sint32, Uint32, Uint32);
Uint32 __real_SDL_GetTicks(void);
void __real_SDL_Quit(void);
int __real_pthread_create(pthread_t *, const pthread_attr_t *,
			  void *(*)(void *), void *);

int __wrap_pthread_create(pthread_t *t, const pthread_attr_t *a,
			  void *(*f)(void *), void *arg)
{
	++seam.threads;
	return __real_pthread_create(t, a, f, arg);
}

int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	// Only the flame's own render arrives with draw_progress as its hook. A test that swaps the
	// hook does so in at_render, after this choice. Previews return before skip_render is looked
	// at, so they still run.
	if (f->progress != draw_progress) {
		++seam.previews;
		if (seam.at_preview)
			seam.at_preview(f, out);
		return __real_flam3_render(f, out, field, nchan, transp, stats);
	}
	++seam.renders;
	if (seam.at_render)
		seam.at_render(f, field, nchan, transp);
	if (seam.skip_render)
		return 0;
	// Set only around the library's call, so that what the progress hook sends is counted but what
	// callbacks do is not.
	seam.rendering = true;
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	seam.rendering = false;
	// Runs once the library has returned but before the program has the result: the picture is
	// complete, and events pushed here are still waiting for the program.
	if (seam.during_render)
		seam.during_render(seam.renders);
	return r;
}

void __wrap_flam3_random(flam3_genome *g, int *ivars, int n, int sym, int nx)
{
	seam.ivars.assign(ivars, ivars + n);
	if (seam.before_random)
		seam.before_random();
	__real_flam3_random(g, ivars, n, sym, nx);
	if (seam.after_random)
		seam.after_random(g);
}

int __wrap_SDL_Flip(SDL_Surface *s)
{
	++seam.flips;
	seam.sent_beyond_bar += seam.rendering;
	int r = __real_SDL_Flip(s);
	if (s == screen)
		send(s, 0, 0, 0, 0);
	return r;
}

void __wrap_SDL_UpdateRect(SDL_Surface *s, Sint32 x, Sint32 y, Uint32 w,
			   Uint32 h)
{
	++seam.updates;
	// The bar is rows 230 to 232 at full width; any other rectangle during a render counts.
	seam.sent_beyond_bar +=
		seam.rendering && (x != 0 || y != 230 || w != 320 || h != 3);
	__real_SDL_UpdateRect(s, x, y, w, h);
	if (s == screen)
		send(s, x, y, w, h);
}

void __wrap_SDL_Quit(void)
{
	++seam.quits;
	__real_SDL_Quit();
}

Uint32 __wrap_SDL_GetTicks(void)
{
	return seam.ticks < 0 ? __real_SDL_GetTicks() : Uint32(seam.ticks);
}
}
