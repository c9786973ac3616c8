// The handheld program with ends and marks, for counting its instructions
// (device/bench). It renders two flames: the first as the program starts,
// then one RETURN, handed in as the key loop first takes events; it ends as
// the key loop takes events again, the second flame shown. With `seed` set
// both are the same genome, and the second finds the palettes read.
//
// The bench_mark_* functions do nothing: the marks plugin (marks.c) notes
// the instruction count at each entry of them, and the bench script cuts
// the flames into phases there. The job runs one worker, as on the
// handheld's single core. _exit: what runs after the end would only blur
// the counts.
#include <unistd.h>

#include <cstring>

#include "pocketflame.h"

static int shown; // flames shown
static bool returned, drawing;

#define MARK(name)                                                             \
	extern "C" __attribute__((noinline)) void bench_mark_##name(void)      \
	{                                                                      \
		asm volatile("");                                              \
	}
MARK(job)
MARK(palettes)
MARK(palettes_end)
MARK(genome)
MARK(genome_end)
MARK(render)
MARK(render_end)
MARK(shown) // the key loop takes events after a flame is shown

extern "C" {
void __real__Z19render_random_flamev(void);
void __real__Z13need_palettesv(void);
void __real__Z11draw_genomeP12flam3_genomeRK12preview_rule(
	flam3_genome *, const preview_rule &);
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
int __real_SDL_PollEvent(SDL_Event *);

int __wrap_flam3_count_nthreads(void)
{
	return 1;
}

void __wrap__Z19render_random_flamev(void)
{
	bench_mark_job();
	__real__Z19render_random_flamev();
	shown++;
}

void __wrap__Z13need_palettesv(void)
{
	bench_mark_palettes();
	__real__Z13need_palettesv();
	bench_mark_palettes_end();
}

void __wrap__Z11draw_genomeP12flam3_genomeRK12preview_rule(
	flam3_genome *g, const preview_rule &r)
{
	bench_mark_genome();
	drawing = true;
	__real__Z11draw_genomeP12flam3_genomeRK12preview_rule(g, r);
	drawing = false;
	bench_mark_genome_end();
}

// The flame's render; a preview's is part of drawing the genome.
int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	if (drawing)
		return __real_flam3_render(f, out, field, nchan, transp, stats);
	bench_mark_render();
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	bench_mark_render_end();
	return r;
}

int __wrap_SDL_PollEvent(SDL_Event *e)
{
	static int seen; // the flames shown when the loop last took events
	if (shown > seen) {
		seen = shown;
		bench_mark_shown();
		if (shown == 2)
			_exit(0);
	}
	if (shown == 1 && !returned) {
		returned = true;
		memset(e, 0, sizeof *e);
		e->type = SDL_KEYDOWN;
		e->key.keysym.sym = SDLK_RETURN;
		return 1;
	}
	return __real_SDL_PollEvent(e);
}
}

int main()
{
	return run();
}
