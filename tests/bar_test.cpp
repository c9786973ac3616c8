// The progress bar drawn into a real (dummy-driver) screen, with the clock
// that SDL_GetTicks reads in the test's hands.
#include <cmath>
#include <limits>

#include "fixture.h"

namespace
{

constexpr Uint32 blue = 0x000000FF, red = 0x00FF0000, green = 0x0000FF00;
constexpr Uint32 none = 0; // no bar: the background's rows only
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int job = -1; // a step that starts the next job

Uint32 background(int look, int x, int y)
{
	return static_cast<Uint32>((x * 7 + y * 13 + look * 101) & 0xFF) << 8 |
	       0x00100010;
}

// One call of the hook at a time on the clock, or the start of a job over
// background `fraction`, and the bar the display shows after it.
struct step {
	long ms;
	int stage;
	double fraction, eta;
	Uint32 colour;
	int len;
	int updates; // sent so far in the sequence
};

struct sequence {
	const char *name;
	std::vector<step> steps;
	double eta0_after;
};

const sequence sequences[] = {
	{"no estimate yet draws nothing, then the first is the reference",
	 {{0, 0, 12.0, 0.0, blue, 319, 0},
	  {100, 0, 30.0, 0.0, blue, 319, 0},
	  {200, 0, 40.0, 10.0, red, 319, 1},
	  {300, 0, 50.0, 5.0, red, 160, 2}},
	 10.0},
	{"halves of the first estimate",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {20, 0, 2.0, 4.0, red, 160, 2},
	  {40, 0, 3.0, 2.0, red, 80, 3},
	  {60, 0, 4.0, 1.0, red, 40, 4},
	  {80, 0, 5.0, 0.001, red, 1, 5}},
	 8.0},
	{"an estimate above the first stays in the bar",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {20, 0, 2.0, 20.0, red, 319, 1},
	  {40, 0, 3.0, 4.0, red, 160, 2},
	  {60, 0, 4.0, 16.0, red, 319, 3}},
	 8.0},
	{"a new length waits for the display's next frame",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {5, 0, 2.0, 4.0, red, 319, 1},
	  {16, 0, 3.0, 4.0, red, 319, 1},
	  {17, 0, 4.0, 4.0, red, 160, 2},
	  {18, 0, 5.0, 2.0, red, 160, 2},
	  {40, 0, 6.0, 4.0, red, 160, 2}},
	 8.0},
	{"a new colour goes out at once",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {1, 1, 50.0, 0.0, green, 160, 2},
	  {2, 1, 60.0, 0.0, green, 160, 2},
	  {40, 1, 60.0, 0.0, green, 192, 3}},
	 8.0},
	{"density estimation starts at 0 percent: no bar",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {30, 1, 0.0, 0.0, none, 0, 2},
	  {60, 1, 0.0, 0.0, none, 0, 2},
	  {90, 1, 99.0, 0.0, green, 316, 3}},
	 8.0},
	{"density estimation before any estimate",
	 {{0, 1, 50.0, 0.0, green, 160, 1}},
	 0.0},
	{"estimates that are no number or negative show no bar",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {20, 0, 2.0, nan, none, 0, 2},
	  {40, 0, 3.0, 4.0, red, 160, 3},
	  {60, 0, 4.0, -1.0, none, 0, 4},
	  {61, 1, nan, 0.0, none, 0, 5}},
	 8.0},
	{"three renders in a row each start from the empty bar",
	 {{0, 0, 1.0, 8.0, red, 319, 1},
	  {10, 1, 50.0, 0.0, green, 160, 2},
	  {11, job, 1, 0, blue, 319, 2},
	  {12, 0, 1.0, 0.0, blue, 319, 2},
	  {13, 0, 2.0, 6.0, red, 319, 3},
	  {14, 1, 99.0, 0.0, green, 316, 4},
	  {15, job, 2, 0, blue, 319, 4},
	  {16, 1, 0.0, 0.0, none, 0, 5},
	  {33, 1, 10.0, 0.0, green, 32, 6}},
	 0.0},
};

struct bar : surfaces {
	int look = 0;

	// What the job does before each render, over a new background.
	void start_job(int next)
	{
		look = next;
		auto p = static_cast<Uint32 *>(flame->pixels);
		for (int y = 0; y < 240; y++)
			for (int x = 0; x < 320; x++)
				p[y * flame->pitch / 4 + x] =
					background(look, x, y);
		SDL_BlitSurface(flame, nullptr, screen, nullptr);
		draw_empty_bar();
		SDL_Flip(screen);
		eta0 = 0.0;
	}

	// The screen, and what the display was sent of it: the bar rows hold
	// `len` columns of `colour`, everything else is the background.
	void expect_bar(Uint32 colour, int len)
	{
		for (const auto &px : {pixels_of(screen), seam.display}) {
			ASSERT_EQ(px.size(), 320u * 240u);
			int wrong = 0;
			for (int y = 0; y < 240; y++)
				for (int x = 0; x < 320; x++) {
					bool in =
						y >= 230 && y <= 232 && x < len;
					Uint32 want =
						in ? colour
						   : background(look, x, y);
					if (px[y * 320 + x] != want &&
					    wrong++ < 5)
						ADD_FAILURE()
							<< "pixel (" << x << ","
							<< y << ") is "
							<< std::hex
							<< px[y * 320 + x]
							<< ", not " << want;
				}
			EXPECT_EQ(wrong, 0);
		}
	}
};

TEST_F(bar, empty_bar_is_319_blue_columns_in_rows_230_to_232)
{
	start_job(0);
	expect_bar(blue, 319);
}

TEST_F(bar, sequences_show_what_a_full_redraw_would_and_no_more)
{
	for (const auto &s : sequences) {
		SCOPED_TRACE(s.name);
		seam.ticks = 0;
		start_job(0);
		seam.updates = seam.flips = 0;
		for (const step &c : s.steps) {
			SCOPED_TRACE(testing::Message()
				     << "at " << c.ms << " ms");
			seam.ticks = c.ms;
			if (c.stage == job)
				start_job(int(c.fraction));
			else
				EXPECT_EQ(draw_progress(flame, c.fraction,
							c.stage, c.eta),
					  0);
			expect_bar(c.colour, c.len);
			EXPECT_EQ(seam.updates, c.updates);
		}
		EXPECT_EQ(eta0, s.eta0_after);
	}
}

// The rows of density estimation come far faster than a display shows
// them: about one update a frame, and each shows the bar as it stood then.
TEST_F(bar, a_fast_ramp_is_sent_once_a_frame)
{
	seam.ticks = 0;
	start_job(0);
	seam.updates = seam.flips = 0;
	int shown = -1;
	for (int row = 0; row < 100; row++) {
		seam.ticks = row;
		int before = seam.updates;
		draw_progress(flame, row, 1, 0.0);
		if (seam.updates > before) {
			shown = 0;
			while (shown < 319 && shown < row / 100.0 * 319)
				shown++;
		}
		expect_bar(shown ? green : none, shown);
	}
	EXPECT_EQ(seam.updates, 6); // at 0, 17, 34, 51, 68 and 85 ms
	EXPECT_EQ(seam.flips, 0);
}

} // namespace
