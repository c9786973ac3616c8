// The progress bar drawn into a real (dummy-driver) screen.
#include "fixture.h"

namespace
{

constexpr Uint32 blue = 0x000000FF, red = 0x00FF0000, green = 0x0000FF00;

Uint32 background(int x, int y)
{
	return static_cast<Uint32>((x * 7 + y * 13) & 0xFF) << 8 | 0x00100010;
}

struct bar : surfaces {
	void SetUp() override
	{
		surfaces::SetUp();
		ASSERT_EQ(screen->format->Rmask, 0x00FF0000u);
		auto p = static_cast<Uint32 *>(flame->pixels);
		for (int y = 0; y < 240; y++)
			for (int x = 0; x < 320; x++)
				p[y * flame->pitch / 4 + x] = background(x, y);
		SDL_BlitSurface(flame, nullptr, screen, nullptr);
		draw_empty_bar();
	}
};

// Checks the whole screen: the bar rows hold `len` columns of `colour`,
// everything else is the background.
void expect_bar(Uint32 colour, int len)
{
	auto px = pixels_of(screen);
	int wrong = 0;
	for (int y = 0; y < 240; y++)
		for (int x = 0; x < 320; x++) {
			bool in_bar = y >= 230 && y <= 232 && x < len;
			Uint32 want = in_bar ? colour : background(x, y);
			if (px[y * 320 + x] != want && wrong++ < 5)
				ADD_FAILURE()
					<< "pixel (" << x << "," << y << ") is "
					<< std::hex << px[y * 320 + x]
					<< ", not " << want;
		}
	EXPECT_EQ(wrong, 0);
}

TEST_F(bar, empty_bar_is_319_blue_columns_in_rows_230_to_232)
{
	expect_bar(blue, 319);
}

struct progress_case {
	const char *name;
	double eta0_before;
	double fraction;
	int stage;
	double eta;
	Uint32 colour; // 0: nothing is drawn, the empty bar stays
	int columns;
	double eta0_after;
};

const progress_case progress_cases[] = {
	{"no estimate yet draws nothing", 0.0, 12.0, 0, 0.0, 0, 0, 0.0},
	{"first estimate is the full bar", 0.0, 3.0, 0, 8.0, red, 319, 8.0},
	{"half the first estimate", 8.0, 40.0, 0, 4.0, red, 160, 8.0},
	{"estimate above the first stays in the bar", 8.0, 5.0, 0, 20.0, red,
	 319, 8.0},
	{"tiny estimate", 8.0, 99.0, 0, 0.001, red, 1, 8.0},
	{"density estimation at 0 percent", 8.0, 0.0, 1, 0.0, green, 0, 8.0},
	{"density estimation at 50 percent", 8.0, 50.0, 1, 0.0, green, 160,
	 8.0},
	{"density estimation at 99 percent", 8.0, 99.0, 1, 0.0, green, 316,
	 8.0},
	{"density estimation before any estimate", 0.0, 50.0, 1, 0.0, green,
	 160, 0.0},
};

TEST_F(bar, progress_cases)
{
	for (const auto &c : progress_cases) {
		SCOPED_TRACE(c.name);
		SDL_BlitSurface(flame, nullptr, screen, nullptr);
		draw_empty_bar();
		eta0 = c.eta0_before;
		seam.flips = 0;
		EXPECT_EQ(draw_progress(flame, c.fraction, c.stage, c.eta), 0);
		EXPECT_EQ(eta0, c.eta0_after);
		if (c.colour) {
			EXPECT_EQ(seam.flips, 1);
			expect_bar(c.colour, c.columns);
		} else {
			EXPECT_EQ(seam.flips, 0);
			expect_bar(blue, 319);
		}
	}
}

TEST_F(bar, first_estimate_stays_the_reference)
{
	eta0 = 0.0;
	draw_progress(flame, 1.0, 0, 0.0);
	draw_progress(flame, 2.0, 0, 10.0);
	draw_progress(flame, 3.0, 0, 5.0);
	EXPECT_EQ(eta0, 10.0);
	expect_bar(red, 160);
}

} // namespace
