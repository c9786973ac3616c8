// The flame job: the library invents a random genome from the allowed
// variations and renders it at 320x240 into render, drawing the progress bar
// as it goes.
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

extern "C" {
#include <flam3.h>
extern int npalettes; // how many palettes the library has read
}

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
// must still differ, so time and pid are not enough.
static unsigned fresh_seed()
{
	std::random_device rd;
	auto t = std::chrono::high_resolution_clock::now().time_since_epoch();
	return rd() ^ static_cast<unsigned>(t.count() * 2654435761u);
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

// The library reads its palettes on first use; when it cannot open the file
// it goes on with white flames, and a file with no palette in it makes it
// divide by zero. Read them here and stop instead.
static void need_palettes()
{
	if (npalettes > 0)
		return;
	flam3_palette p;
	flam3_get_palette(0, p, 0.0);
	if (npalettes <= 0)
		die("no flame palettes could be read (see flam3_palettes)",
		    nullptr);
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

	need_palettes();
	flam3_random(&g, const_cast<int *>(candidate_variations.data()),
		     candidate_variations.size(), 0, 0);
	g.height = 240;
	g.width = 320;
	g.sample_density = 1.0;
	// A still has no motion blur, and the library starts and joins its
	// workers anew for every temporal sample: the genome's 1000 cost 40
	// times the render itself.
	g.ntemporal_samples = 1;

	f.pixel_aspect_ratio = 1.0;
	f.genomes = &g;
	f.ngenomes = 1;
	f.verbose = 0;
	f.bits = 33;
	f.bytes_per_channel = 1;
	f.earlyclip = 0;
	f.time = 0.0;
	f.progress = draw_progress;
	f.progress_parameter = flame;
	f.sub_batch_size = 10000;
	f.nthreads = flam3_count_nthreads();
	eta0 = 0.0;

	flam3_render(&f, render->pixels, flam3_field_both, 4, 0, &stats);
	clear_cp(&g, flam3_defaults_on);
}
