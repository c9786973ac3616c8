// The dark-genome rule: about one random genome in seven collapses onto a
// few points and renders black, and more samples or other framing do not
// help it, only another genome does. So each genome is first rendered
// small, and another is drawn while that comes out dark or blown out. The
// figures are measured in docs/benchmarks.md, by the benchmark that varies
// this rule.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pocketflame.h"

const preview_rule the_rule = {80, 60, 5, 2.0, 0.05};

bool passes(look l, const preview_rule &r)
{
	return l.mean >= r.min_mean && l.white <= r.max_white;
}

// The library asks this in a preview too: a quit from the system ends the
// preview at once (on the handheld a preview takes up to a second).
static int preview_hook(void *, double, int, double)
{
	return quit_asked() ? 1 : 0;
}

// 0.299 c, 0.587 c and 0.114 c of each channel value c.
static constexpr std::array<std::array<double, 256>, 3> luma = [] {
	std::array<std::array<double, 256>, 3> t{};
	for (int c = 0; c < 256; c++) {
		t[0][c] = 0.299 * c;
		t[1][c] = 0.587 * c;
		t[2][c] = 0.114 * c;
	}
	return t;
}();

// The preview's noise has a fixed state rather than the frame's, which the
// clock seeds: then a genome always looks the same, and with seed set the
// same genome is shown in every run.
look preview(const flam3_genome *g, int w, int h)
{
	static randctx noise;
	static bool seeded = false;
	if (!seeded) {
		memset(&noise, 0, sizeof noise);
		memcpy(noise.randrsl, "pocketflame preview", 19);
		irandinit(&noise, 1);
		seeded = true;
	}
	// The library only reads the genome, so a shallow copy can carry the
	// preview's size, framed as the flame will be at 320x240.
	flam3_genome p = *g;
	const double s = double(w) / 320;
	p.width = w;
	p.height = h;
	p.pixels_per_unit *= s;
	p.estimator *= s;
	p.estimator_minimum *= s;
	p.sample_density = 1.0;
	p.ntemporal_samples = 1;

	flam3_frame f;
	memset(&f, 0, sizeof f);
	f.rc = noise;
	set_frame(&f, &p);
	f.nthreads = 1;
	f.progress = preview_hook;
	static unsigned char px[160 * 120 * 3]; // the largest preview tried
	if (w * h > 160 * 120)
		die("a preview over 160x120 was asked for");
	// insert_palette paints the palette over the top 100 rows of every
	// render, all of a preview's: the preview judges the genome instead.
	const char *painted = getenv("insert_palette");
	char *keep = painted ? strdup(painted) : nullptr;
	if (painted)
		unsetenv("insert_palette");
	stat_struct stats;
	flam3_render(&f, px, flam3_field_both, 3, 0, &stats);
	if (keep)
		setenv("insert_palette", keep, 1);
	free(keep);

	// The sum as 0.299 r + 0.587 g + 0.114 b makes it, product by product
	// (the mean decides genomes, so its bits stay): the products from
	// tables, and none for a black pixel, whose 0 adds nothing. On the
	// handheld each product and sum is a soft-float call.
	double sum = 0;
	int white = 0;
	const int n = w * h;
	for (const unsigned char *c = px; c < px + 3 * n; c += 3) {
		if ((c[0] | c[1] | c[2]) == 0)
			continue;
		sum += luma[0][c[0]] + luma[1][c[1]] + luma[2][c[2]];
		white += c[0] == 255 && c[1] == 255 && c[2] == 255;
	}
	return {sum / n, double(white) / n};
}

// Draws genomes into g until one's preview passes, at most r.draws; when
// none does, g is the brightest of them.
void draw_genome(flam3_genome *g, const preview_rule &r)
{
	flam3_genome best;
	memset(&best, 0, sizeof best);
	double best_mean = -1;
	for (int i = 0; i < r.draws; i++) {
		random_genome(g);
		look l = preview(g, r.w, r.h);
		if (passes(l, r) || quit_asked())
			break;
		if (l.mean > best_mean) {
			std::swap(*g, best); // flam3_random frees the other
			best_mean = l.mean;
		}
		if (i == r.draws - 1)
			std::swap(*g, best);
	}
	clear_cp(&best, flam3_defaults_on);
}
