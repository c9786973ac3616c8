// The handheld program with ends and marks, for counting its instructions
// (device/bench). It renders two flames: the first as the program starts,
// then one RETURN, handed in as the key loop first takes events; it ends as
// the key loop takes events again, the second flame shown. With `seed` set
// both are the same genome, and the second finds the palettes read.
//
// The bench_mark_* functions do nothing: the marks plugin (marks.c) notes
// the instruction count at each entry of them, and the bench script cuts
// the flames into phases there. They are set off by the program's calls
// into the libraries: the first flame starts as the title shows with its
// empty bar, and the palettes are read until main() asks how many workers
// to start; a later one starts as the job seeds its frame. Each job draws
// genomes from its first flam3_random (with their previews) and renders.
// The job runs one worker, as on the handheld's single core. _exit: what
// runs after the end would only blur the counts.
#include <unistd.h>

#include <cstring>

#include "pocketflame.h"

static int shown; // flames shown
static bool returned, job, titled, marked, reading, drawing;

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
void __real_flam3_init_frame(flam3_frame *);
int __real_SDL_Flip(SDL_Surface *);
void __real_flam3_random(flam3_genome *, int *, int, int, int);
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
int __real_SDL_PollEvent(SDL_Event *);

// The first flame's start was marked at the title.
void __wrap_flam3_init_frame(flam3_frame *f)
{
	if (!marked)
		bench_mark_job();
	marked = false;
	job = true;
	__real_flam3_init_frame(f);
}

// The title's flip (the background is there): the palettes follow.
int __wrap_SDL_Flip(SDL_Surface *s)
{
	int r = __real_SDL_Flip(s);
	if (flame && !titled) {
		titled = marked = true;
		bench_mark_job();
		if (npalettes <= 0) {
			bench_mark_palettes();
			reading = true;
		}
	}
	return r;
}

int __wrap_flam3_count_nthreads(void)
{
	if (reading) {
		reading = false;
		bench_mark_palettes_end();
	}
	return 1;
}

void __wrap_flam3_random(flam3_genome *g, int *ivars, int n, int sym, int nx)
{
	if (job && !drawing) {
		drawing = true;
		bench_mark_genome();
	}
	__real_flam3_random(g, ivars, n, sym, nx);
}

// The flame's render; a preview's (its hook has no background) is part of
// drawing the genome.
int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	if (!f->progress_parameter)
		return __real_flam3_render(f, out, field, nchan, transp, stats);
	drawing = false;
	bench_mark_genome_end();
	bench_mark_render();
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	bench_mark_render_end();
	job = false;
	shown++; // the job only shows it now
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
