// The flame job up to the library's render: what it hands the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <unistd.h>

#include "fixture.h"

extern "C" int npalettes; // the library's palettes

namespace
{

using job = surfaces;

// The variations a flame may be made with: the library's first 54 but
// eight. Over a few hundred genomes each of them shows up, and no other.
TEST_F(job, genomes_use_the_allowed_variations_and_no_other)
{
	const std::set<std::string> excluded = {
		"noise", "blur",   "gaussian_blur", "radial_blur",
		"ngon",  "square", "rays",          "cross"};
	std::set<std::string> allowed, used;
	for (int v = 0; v < 54; v++)
		if (!excluded.count(flam3_variation_names[v]))
			allowed.insert(flam3_variation_names[v]);
	for (unsigned seed = 1; seed <= 300; seed++) {
		flam3_genome g;
		memset(&g, 0, sizeof g);
		srandom(seed);
		random_genome(&g);
		for (int i = 0; i < g.num_xforms; i++)
			for (int v = 0; v < flam3_nvariations; v++)
				if (g.xform[i].var[v] != 0)
					used.insert(flam3_variation_names[v]);
		clear_cp(&g, flam3_defaults_on);
	}
	EXPECT_EQ(used, allowed);
}

// What the job changes in the library's random genome: the size, the
// quality, one temporal sample (a still has no motion blur, and the
// library's 1000 cost 40 times the render); and the render runs as many
// workers as run at once here. The rest of the frame shows in the seeded
// picture (render_test.cpp).
TEST_F(job, the_genome_and_the_workers_as_the_library_gets_them)
{
	seam.skip_render = true;
	bool called = false;
	seam.at_render = [&](flam3_frame *f, int, int, int) {
		called = true;
		const flam3_genome &g = f->genomes[0];
		EXPECT_EQ(g.width, 320);
		EXPECT_EQ(g.height, 240);
		EXPECT_EQ(g.sample_density, 1.0);
		EXPECT_EQ(g.ntemporal_samples, 1);
		EXPECT_EQ(f->nthreads, flam3_count_nthreads());
	};
	render_random_flame();
	EXPECT_TRUE(called);
}

TEST_F(job, empty_bar_is_shown_before_the_genome_exists)
{
	seam.skip_render = true;
	bool called = false;
	seam.before_random = [&] {
		called = true;
		EXPECT_GE(seam.flips, 1);
		auto px = seam.display;
		ASSERT_EQ(px.size(), 320u * 240u);
		for (int y = 0; y < 240; y++)
			for (int x = 0; x < 320; x++) {
				bool in_bar = y >= 230 && y <= 232 && x < 319;
				ASSERT_EQ(px[y * 320 + x],
					  in_bar ? 0x000000FFu : 0x00405060u)
					<< x << "," << y;
			}
	};
	render_random_flame();
	EXPECT_TRUE(called);
}

// The genomes that `n` jobs hand to the library: their texts, palettes and
// the affine numbers of their first transforms.
struct made {
	std::string text;
	int palette;
	std::vector<double> coefs;
};

std::vector<made> genomes(int n)
{
	std::vector<made> out;
	seam.skip_render = true;
	seam.at_render = [&](flam3_frame *f, int, int, int) {
		flam3_genome *g = &f->genomes[0];
		char *s = flam3_print_to_string(g);
		const double *c = &g->xform[0].c[0][0];
		out.push_back({s, g->palette_index, {c, c + 6}});
		free(s);
	};
	for (int i = 0; i < n; i++)
		render_random_flame();
	return out;
}

// 63 and 127: the first genome is drawn again; 7, 45 and 127: the previews
// would choose another genome with other noise than their own.
const char *const seeds[] = {"7", "12345", "45", "63", "127"};

TEST_F(job, with_seed_every_flame_is_the_same_genome)
{
	for (const char *s : seeds) {
		setenv("seed", s, 1);
		auto g = genomes(2);
		EXPECT_EQ(g[1].text, g[0].text) << "seed " << s;
		for (const char *isaac : {"alpha", "beta"}) {
			setenv("isaac_seed", isaac, 1);
			EXPECT_EQ(genomes(1)[0].text, g[0].text)
				<< "seed " << s << ", isaac_seed " << isaac;
		}
		unsetenv("isaac_seed");
	}
	setenv("seed", "7", 1);
	auto again = genomes(1);
	setenv("seed", "12345", 1);
	EXPECT_NE(genomes(1)[0].text, again[0].text);
}

// Another process, its jobs in the other order, shows the same genomes.
TEST_F(job, with_seed_every_process_shows_the_same_genome)
{
	std::string cmd = GENOMES_CMD, want;
	for (int i = std::size(seeds) - 1; i >= 0; i--) {
		cmd += std::string(" ") + seeds[i];
		setenv("seed", seeds[i], 1);
		want += genomes(1)[0].text + "--\n";
	}
	FILE *p = popen(cmd.c_str(), "r");
	ASSERT_TRUE(p);
	std::string got;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		got.append(buf, n);
	EXPECT_EQ(pclose(p), 0);
	EXPECT_TRUE(got == want)
		<< got.size() << " bytes, " << want.size() << " wanted";
}

TEST_F(job, without_seed_flames_in_one_second_share_nothing)
{
	auto g = genomes(3);
	EXPECT_FALSE(g[0].palette == g[1].palette &&
		     g[1].palette == g[2].palette);
	for (size_t i = 1; i < g.size(); i++)
		for (size_t k = 0; k < 6; k++)
			EXPECT_NE(g[i].coefs[k], g[i - 1].coefs[k])
				<< "flame " << i;
}

} // namespace
