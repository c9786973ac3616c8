// The job's preview with the real library: genomes that would render black
// are drawn again, and the preview itself leaves no trace.
#include <cstring>

#include "fixture.h"

namespace
{

struct luma {
	double mean; // mean luminance, 0-255
	double lit;  // share of pixels with luminance >= 16
};

luma measure(const Uint8 *p, int n, int nchan)
{
	luma l{0, 0};
	for (int i = 0; i < n; i++, p += nchan) {
		double y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
		l.mean += y;
		l.lit += y >= 16;
	}
	return {l.mean / n, l.lit / n};
}

bool black(const luma &l)
{
	return l.mean < 1 || l.lit < 0.01;
}

// A genome rendered as the job's frame f renders the flame, but with one
// worker and no hook.
luma full_size(const flam3_frame *f, const flam3_genome *g)
{
	flam3_genome c = *g;
	c.width = 320;
	c.height = 240;
	c.sample_density = 1.0;
	c.ntemporal_samples = 1;
	flam3_frame x = *f;
	x.genomes = &c;
	x.progress = nullptr;
	x.nthreads = 1;
	std::vector<Uint8> px(320 * 240 * 3);
	stat_struct st;
	flam3_render(&x, px.data(), flam3_field_both, 3, 0, &st);
	return measure(px.data(), 320 * 240, 3);
}

// One flame of the job with seed s: its first genome and the flame shown,
// both at full size with one worker (exact: the genomes are seeded, the
// noise is isaac_seed's), and the number of genomes drawn.
struct flame_of {
	luma first, shown;
	int draws;
};

struct preview : surfaces {
	flam3_genome first;
	void SetUp() override
	{
		surfaces::SetUp();
		setenv("isaac_seed", "pocketflame-test", 1);
		memset(&first, 0, sizeof first);
	}
	void TearDown() override
	{
		clear_cp(&first, flam3_defaults_on);
		unsetenv("isaac_seed");
		surfaces::TearDown();
	}
	flame_of job(const char *s)
	{
		setenv("seed", s, 1);
		flame_of r{};
		seam.after_random = [&](flam3_genome *g) {
			if (r.draws++ == 0) {
				clear_cp(&first, flam3_defaults_on);
				flam3_copy(&first, g);
			}
		};
		seam.at_render = [&](flam3_frame *f, int, int, int) {
			f->nthreads = 1;
			r.first = full_size(f, &first);
		};
		render_random_flame();
		r.shown = measure(static_cast<Uint8 *>(render->pixels),
				  320 * 240, 4);
		return r;
	}
};

TEST_F(preview, a_black_first_genome_is_drawn_again)
{
	// Seeds whose first genome renders black (scripts/bench-preview).
	for (const char *s : {"4", "9", "63", "142"}) {
		SCOPED_TRACE(s);
		flame_of f = job(s);
		EXPECT_TRUE(black(f.first))
			<< f.first.mean << " mean, " << f.first.lit << " lit";
		EXPECT_GT(f.draws, 1);
		EXPECT_FALSE(black(f.shown))
			<< f.shown.mean << " mean, " << f.shown.lit << " lit";
	}
}

// insert_palette paints the palette over the top 100 rows of a render:
// all of a preview, which must still see the black genome under it.
TEST_F(preview, a_painted_palette_hides_no_black_genome)
{
	setenv("insert_palette", "1", 1);
	for (const char *s : {"4", "9"}) {
		SCOPED_TRACE(s);
		EXPECT_GT(job(s).draws, 1);
	}
	unsetenv("insert_palette");
}

TEST_F(preview, fewer_black_flames_over_seeds_1_to_100)
{
	int before = 0, after = 0;
	for (int i = 1; i <= 100; i++) {
		flame_of f = job(std::to_string(i).c_str());
		before += f.first.mean < 1;
		after += f.shown.mean < 1;
	}
	// 12 and 2 as measured; a bound, so that another machine's floating
	// point may move a flame or two.
	EXPECT_GE(before, 10);
	EXPECT_LE(after * 4, before) << after << " dark flames of 100";
}

TEST_F(preview, previews_leave_render_and_the_screen_alone)
{
	setenv("seed", "63", 1); // four genomes drawn
	seam.skip_render = true;
	SDL_FillRect(render, nullptr, 0x12345678);
	const auto untouched = pixels_of(render);
	int draws = 0;
	seam.after_random = [&](flam3_genome *) { draws++; };
	seam.at_preview = [&](flam3_frame *f, void *out) {
		EXPECT_NE(out, render->pixels);
		EXPECT_NE(f->progress, nullptr); // hears a quit
		EXPECT_NE(f->progress, draw_progress); // draws no bar
	};
	bool checked = false;
	seam.at_render = [&](flam3_frame *, int, int, int) {
		checked = true;
		EXPECT_EQ(seam.flips, 1); // the empty bar only
		EXPECT_EQ(seam.updates, 0);
		EXPECT_TRUE(pixels_of(screen) == seam.display);
		EXPECT_TRUE(pixels_of(render) == untouched);
	};
	render_random_flame();
	EXPECT_TRUE(checked);
	EXPECT_GT(draws, 1);
	EXPECT_EQ(seam.previews, draws);
	EXPECT_EQ(seam.renders, 1);
}

// Every draw is the first genome again, its brightness multiplied by a
// factor per draw; shown: the draw rendered (1, 2, ...).
struct doctored {
	const char *name;
	std::vector<double> factor;
	int draws, shown;
};

const doctored doctored_cases[] = {
	{"blown out, then as it is", {1e6, 1}, 2, 2},
	{"all dark: the brightest", {1e-3, 1e-2, 1e-4, 1e-3, 1e-3}, 5, 2},
};

TEST_F(preview, doctored_genomes)
{
	setenv("seed", "1", 1); // a bright genome
	seam.skip_render = true;
	for (const doctored &c : doctored_cases) {
		SCOPED_TRACE(c.name);
		flam3_genome base;
		memset(&base, 0, sizeof base);
		int draws = 0;
		seam.after_random = [&](flam3_genome *g) {
			if (draws == 0)
				flam3_copy(&base, g);
			clear_cp(g, flam3_defaults_on);
			flam3_copy(g, &base);
			size_t i = draws++;
			if (i < c.factor.size())
				g->brightness *= c.factor[i];
		};
		int shown = 0;
		seam.at_render = [&](flam3_frame *f, int, int, int) {
			double k = f->genomes[0].brightness / base.brightness;
			for (size_t i = 0; i < c.factor.size() && !shown; i++)
				if (k == c.factor[i])
					shown = i + 1;
		};
		render_random_flame();
		EXPECT_EQ(draws, c.draws);
		EXPECT_EQ(shown, c.shown);
		clear_cp(&base, flam3_defaults_on);
	}
}

} // namespace
