// The flame job up to the library's render: what it hands the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "fixture.h"

extern "C" int npalettes; // the library's palettes

namespace
{

using job = surfaces;

TEST_F(job, candidates_are_46_variations_without_the_eight_excluded)
{
	const char *names[] = {
		"linear",     "sinusoidal", "spherical",    "swirl",
		"horseshoe",  "polar",      "handkerchief", "heart",
		"disc",       "spiral",     "hyperbolic",   "diamond",
		"ex",         "julia",      "bent",         "waves",
		"fisheye",    "popcorn",    "exponential",  "power",
		"cosine",     "rings",      "fan",          "blob",
		"pdj",        "fan2",       "rings2",       "eyefish",
		"bubble",     "cylinder",   "perspective",  "julian",
		"juliascope", "pie",        "curl",         "rectangles",
		"arch",       "tangent",    "blade",        "secant2",
		"twintrian",  "disc2",      "super_shape",  "flower",
		"conic",      "parabola",
	};
	seam.skip_render = true;
	render_random_flame();
	ASSERT_EQ(seam.ivars.size(), std::size(names));
	for (size_t i = 0; i < seam.ivars.size(); i++) {
		EXPECT_STREQ(flam3_variation_names[seam.ivars[i]], names[i]);
		if (i) {
			EXPECT_LT(seam.ivars[i - 1], seam.ivars[i]);
		}
	}
	for (int v : {31, 34, 35, 36, 38, 43, 44, 48})
		EXPECT_EQ(std::count(seam.ivars.begin(), seam.ivars.end(), v),
			  0)
			<< v;
}

TEST_F(job, frame_and_genome_as_the_library_gets_them)
{
	seam.skip_render = true;
	eta0 = 3.5; // left from an earlier render
	bool called = false;
	seam.at_render = [&](flam3_frame *f, int field, int nchan, int transp) {
		called = true;
		const flam3_genome &g = f->genomes[0];
		EXPECT_EQ(g.width, 320);
		EXPECT_EQ(g.height, 240);
		EXPECT_EQ(g.sample_density, 1.0);
		EXPECT_EQ(g.ntemporal_samples, 1); // a random genome has 1000
		EXPECT_GE(g.palette_index, 0);
		EXPECT_EQ(f->ngenomes, 1);
		EXPECT_EQ(f->pixel_aspect_ratio, 1.0);
		EXPECT_EQ(f->verbose, 0);
		EXPECT_EQ(f->bits, 33);
		EXPECT_EQ(f->bytes_per_channel, 1);
		EXPECT_EQ(f->earlyclip, 0);
		EXPECT_EQ(f->sub_batch_size, 10000);
		EXPECT_EQ(f->time, 0.0);
		EXPECT_EQ(f->progress, &draw_progress);
		EXPECT_EQ(f->progress_parameter, flame);
		EXPECT_EQ(f->nthreads, flam3_count_nthreads());
		EXPECT_EQ(field, flam3_field_both);
		EXPECT_EQ(nchan, 4);
		EXPECT_EQ(transp, 0);
		EXPECT_EQ(eta0, 0.0);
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

// Without a memfd (a kernel without the call, a sandbox that forbids it)
// the library reads a palette file itself; a pipe it could not read a
// second time: one line. Each in a process whose library has read no
// palettes yet.

std::string exactly(const std::string &s)
{
	std::string r = "^";
	for (char c : s) {
		if (strchr(".[]{}()\\*+?^$|", c))
			r += '\\';
		r += c;
	}
	return r + "$";
}

TEST_F(job, palettes_where_no_memfd_can_be_made)
{
	seam.skip_render = true;
	seam.no_memfd = true;
	const std::string dir = TEST_DIR, file = dir + "/one-palette.xml",
			  pipe_path = dir + "/palette-pipe.xml";
	std::string xml = "<palettes>\n<palette number=\"0\" data=\"";
	for (int i = 0; i < 256; i++)
		xml += "00ff8040";
	xml += "\"/>\n</palettes>\n";
	FILE *f = fopen(file.c_str(), "w");
	ASSERT_TRUE(f);
	fputs(xml.c_str(), f);
	fclose(f);
	// Each case in a child that forgets the palettes this process may
	// have read (a re-executed child would not run under qemu-user).
	auto forget = [] {
		free(the_palettes);
		the_palettes = nullptr;
		npalettes = 0;
	};

	EXPECT_EXIT(
		{
			forget();
			setenv("flam3_palettes", file.c_str(), 1);
			need_palettes();
			exit(npalettes == 1 ? 0 : 2);
		},
		testing::ExitedWithCode(0), "^$");
	EXPECT_EXIT(
		{
			forget();
			int p[2];
			if (pipe(p) || write(p[1], xml.data(), xml.size()) < 0)
				exit(3);
			close(p[1]);
			remove(pipe_path.c_str());
			if (symlink(("/proc/self/fd/" + std::to_string(p[0]))
					    .c_str(),
				    pipe_path.c_str()))
				exit(3);
			setenv("flam3_palettes", pipe_path.c_str(), 1);
			need_palettes();
			exit(0);
		},
		testing::ExitedWithCode(1),
		exactly("pocketflame: no flame palettes could be read (see "
			"flam3_palettes): " +
			pipe_path +
			" is a pipe, and there is no memfd to copy it to: "
			"Function not implemented\n"));
	remove(pipe_path.c_str());
}

} // namespace
