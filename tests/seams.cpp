#include "seams.h"

#include "pocketflame.h"

seams seam;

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

extern "C" {
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
void __real_flam3_random(flam3_genome *, int *, int, int, int);
int __real_SDL_Flip(SDL_Surface *);

int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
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
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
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
	int r = __real_SDL_Flip(s);
	if (s == screen)
		seam.last_flip = pixels_of(s);
	return r;
}
}
