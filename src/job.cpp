// The flame job: seeding, the allowed variations, the frame, and the
// sequence of one flame: the empty bar, a genome that does not render
// black, and its render at 320x240 into render with the bar.
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/random.h>

#include "pocketflame.h"

// Variations no flame here is made with.
constexpr std::array<int, 8> excluded_variations = {
	VAR_NOISE, VAR_BLUR,   VAR_GAUSSIAN_BLUR, VAR_RADIAL_BLUR,
	VAR_NGON,  VAR_SQUARE, VAR_RAYS,          VAR_CROSS,
};

constexpr std::array<int, 46> make_candidates()
{
	std::array<int, 46> c{};
	size_t n = 0;
	for (int j = 0; j < 54; j++) {
		bool out = false;
		for (int x : excluded_variations)
			out = out || x == j;
		if (!out)
			c[n++] = j;
	}
	return c;
}
constexpr std::array<int, 46> candidate_variations = make_candidates();

void random_genome(flam3_genome *g)
{
	flam3_random(g, const_cast<int *>(candidate_variations.data()),
		     candidate_variations.size(), 0, 0);
}

// The C library's generator runs on this state, so that we can tell when
// flam3_random_bit() draws a new word from it.
alignas(int) static char rstate[128];

// flam3_random_bit() hands out the bits of one random() word, keeping the
// rest in static storage across genomes: a reseeded generator then starts
// the next genome in a different phase, and the same seed does not give the
// same genome again. Bring it to the start of a fresh word instead.
static void sync_random_bits()
{
	char before[sizeof rstate];
	do {
		setstate(rstate); // stores the read position in rstate too
		memcpy(before, rstate, sizeof rstate);
		flam3_random_bit();
		setstate(rstate);
	} while (!memcmp(before, rstate, sizeof rstate));
	for (int i = 0; i < 20; i++) // the other 20 bits of that word
		flam3_random_bit();
}

// Without the library's seed variable, flames started within one second
// must still differ, so time and pid are not enough. An old kernel has no
// getrandom(); the nanoseconds alone still differ from flame to flame.
static unsigned fresh_seed()
{
	unsigned r = 0;
	if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
		r = 0;
	timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	unsigned long long ns = t.tv_sec * 1000000000ull + t.tv_nsec;
	return r ^ static_cast<unsigned>(ns * 2654435761u);
}

static void seed(flam3_frame *f)
{
	static bool own_state = false;
	if (!own_state) {
		initstate(1, rstate, sizeof rstate);
		own_state = true;
	}
	flam3_init_frame(f);
	flam3_srandom();
	sync_random_bits();
	if (getenv("seed"))
		flam3_srandom();
	else
		srandom(fresh_seed());
}

// What the flame's render and the preview set alike in a frame.
void set_frame(flam3_frame *f, flam3_genome *g)
{
	f->pixel_aspect_ratio = 1.0;
	f->genomes = g;
	f->ngenomes = 1;
	f->verbose = 0;
	f->bits = 33;
	f->bytes_per_channel = 1;
	f->earlyclip = 0;
	f->time = 0.0;
	f->sub_batch_size = 10000;
}

void render_random_flame()
{
	flam3_frame f;
	flam3_genome g;
	stat_struct stats;
	memset(&f, 0, sizeof f);
	memset(&g, 0, sizeof g); // flam3_random frees what the record holds

	seed(&f);

	SDL_BlitSurface(flame, nullptr, screen, nullptr);
	draw_empty_bar();
	SDL_Flip(screen);

	if (quit_asked())
		return;
	const int nthreads = workers(); // before a preview starts one
	draw_genome(&g, the_rule);
	if (quit_asked()) {
		clear_cp(&g, flam3_defaults_on);
		return;
	}
	g.height = 240;
	g.width = 320;
	g.sample_density = 1.0;
	// A still has no motion blur, and the library starts and joins its
	// workers anew for every temporal sample: the genome's 1000 cost 40
	// times the render itself.
	g.ntemporal_samples = 1;

	set_frame(&f, &g);
	f.progress = draw_progress;
	f.progress_parameter = flame;
	f.nthreads = nthreads;

	if (flam3_render(&f, render->pixels, flam3_field_both, 4, 0, &stats))
		die("the library could not render the flame");
	clear_cp(&g, flam3_defaults_on);
}
