// The flame job with the real library rendering real flames.
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "fixture.h"

namespace
{

using rendering = surfaces;

struct call {
	int stage;
	double fraction, eta;
	Uint32 bar; // the bar's first pixel after the hook drew
};
std::vector<call> calls;

// The library estimates the time left only in a sub-batch in which the
// clock's second has changed, and a one-sample flame at 320x240 is over
// long before that. Play a slow machine: hold the first sub-batch until the
// second turns.
int watched_progress(void *p, double fraction, int stage, double eta)
{
	static time_t held;
	if (stage == 0 && calls.empty()) {
		held = time(nullptr);
		while (time(nullptr) == held)
			usleep(10000);
	}
	int r = draw_progress(p, fraction, stage, eta);
	Uint32 px =
		static_cast<Uint32 *>(screen->pixels)[230 * screen->pitch / 4];
	calls.push_back({stage, fraction, eta, px});
	return r;
}

TEST_F(rendering, a_seeded_flame_with_both_progress_stages)
{
	setenv("seed", "10",
	       1); // a bright flame: about one in six is nearly black
	calls.clear();
	seam.at_render = [](flam3_frame *f, int, int, int) {
		ASSERT_EQ(f->progress, &draw_progress);
		f->progress = watched_progress;
		f->nthreads = 1; // sub-batches enough for a second call
	};
	render_random_flame();

	int lit = 0;
	double sum = 0;
	auto p = static_cast<Uint8 *>(render->pixels);
	for (int i = 0; i < 320 * 240; i++, p += 4) {
		int v = p[0] + p[1] + p[2];
		sum += v;
		lit += v > 30;
	}
	EXPECT_GT(lit, 320 * 240 / 10);
	EXPECT_GT(sum / (320 * 240 * 3), 8.0);

	int estimates = 0, rows = 0;
	bool in_stage1 = false;
	for (const call &c : calls) {
		if (c.stage == 0) {
			EXPECT_FALSE(in_stage1)
				<< "iteration after density estimation";
			if (c.eta > 0) {
				estimates++;
				EXPECT_EQ(c.bar, 0x00FF0000u);
			}
		} else {
			in_stage1 = true;
			rows++;
			EXPECT_EQ(c.eta, 0.0);
			EXPECT_GE(c.fraction, 0.0);
			EXPECT_LT(c.fraction, 100.0);
			if (c.fraction >= 1.0) {
				EXPECT_EQ(c.bar, 0x0000FF00u);
			}
		}
	}
	EXPECT_GT(estimates, 0);
	EXPECT_GT(rows, 0);
	EXPECT_GT(eta0, 0.0);
	// While it rendered, only the bar's rows went to the display.
	EXPECT_GT(seam.updates, 0);
	EXPECT_EQ(seam.sent_beyond_bar, 0);
}

// What the README promises for seed and isaac_seed. With several workers
// a few dozen pixels differ from run to run (by up to 11 of 255).
TEST_F(rendering, seed_and_isaac_seed_on_one_worker_repeat_to_the_pixel)
{
	setenv("seed", "21", 1);
	setenv("isaac_seed", "21", 1);
	seam.at_render = [](flam3_frame *f, int, int, int) { f->nthreads = 1; };
	render_random_flame();
	auto first = pixels_of(render);
	render_random_flame();
	unsetenv("isaac_seed");
	EXPECT_TRUE(pixels_of(render) == first);
}

// The library writes bytes R, G, B, unused; the display shows those
// colours, not red and blue swapped.
TEST_F(rendering, the_screen_shows_the_colours_the_library_rendered)
{
	setenv("seed", "21", 1);
	show_new_flame();
	auto bytes = static_cast<const Uint8 *>(render->pixels);
	ASSERT_EQ(seam.display.size(), 320u * 240u);
	int coloured = 0;
	for (int i = 0; i < 320 * 240; i++) {
		const Uint8 *b = bytes + 4 * i;
		Uint8 r, g, bl;
		SDL_GetRGB(seam.display[i], screen->format, &r, &g, &bl);
		ASSERT_EQ(r << 16 | g << 8 | bl, b[0] << 16 | b[1] << 8 | b[2])
			<< "pixel " << i;
		coloured += b[0] != b[2];
	}
	EXPECT_GT(coloured, 1000); // red and blue differ enough to tell
	// and the background, which the next flame's bar is drawn over, is
	// this flame as the screen shows it
	SDL_Surface *shown = SDL_ConvertSurface(render, flame->format, 0);
	ASSERT_TRUE(shown) << SDL_GetError();
	put_render(shown);
	ASSERT_EQ(flame->pitch, shown->pitch);
	EXPECT_EQ(memcmp(flame->pixels, shown->pixels, flame->pitch * flame->h),
		  0);
	SDL_FreeSurface(shown);
}

// A seeded flame on one worker is the picture it was: the genome the job
// makes and the frame it renders it with. After a change of the library,
// look at the picture the test writes and take its hash.
TEST_F(rendering, a_seeded_flame_is_the_picture_it_was)
{
	setenv("seed", "21", 1);
	setenv("isaac_seed", "21", 1);
	seam.at_render = [](flam3_frame *f, int, int, int) { f->nthreads = 1; };
	render_random_flame();
	unsetenv("isaac_seed");
	unsigned long long h = 14695981039346656037ull; // FNV-1a
	auto b = static_cast<const Uint8 *>(render->pixels);
	for (int i = 0; i < 320 * 240 * 4; i++)
		if (i % 4 != 3)
			h = (h ^ b[i]) * 1099511628211ull;
	const std::string shot = std::string(TEST_DIR) + "/seeded-flame.bmp";
	SDL_SaveBMP(render, shot.c_str());
	// The library's arithmetic is the machine's (its libm, its compiler's
	// code): each architecture has a picture of its own.
#if defined(__x86_64__)
	const unsigned long long was = 0x1253ff8e9e2b15c1ull;
#elif defined(__mips__)
	const unsigned long long was = 0x31cf1cabfeac9ca3ull;
#else
	const unsigned long long was = 0;
	GTEST_SKIP() << "no picture of this architecture to compare with: "
		     << std::hex << "0x" << h << ", see " << shot;
#endif
	EXPECT_EQ(h, was) << std::hex << "0x" << h << ", see " << shot;
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(rendering, many_flames_leave_the_heap_as_it_was)
{
	for (int i = 0; i < 5; i++)
		render_random_flame();
	size_t before = mallinfo2().uordblks;
	for (int i = 0; i < 40; i++)
		render_random_flame();
	size_t after = mallinfo2().uordblks;
	EXPECT_LT(after, before + 16 * 1024)
		<< before << " bytes before, " << after << " after";
}
#endif

} // namespace
