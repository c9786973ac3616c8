// The progress bar: three rows near the bottom of the screen, red for the
// remaining-time estimate while the library iterates, green for the rows of
// density estimation.
#include "pocketflame.h"

constexpr int bar_top = 230, bar_rows = 3, bar_len = 319;

// Paints columns x < value * bar_len, never more than the bar holds.
static void paint_bar(double value, Uint8 r, Uint8 g, Uint8 b)
{
	if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
		return;
	Uint32 c = SDL_MapRGB(screen->format, r, g, b);
	for (int y = bar_top; y < bar_top + bar_rows; y++) {
		auto row = reinterpret_cast<Uint32 *>(
			static_cast<Uint8 *>(screen->pixels) +
			size_t(y) * screen->pitch);
		for (int x = 0; x < bar_len && x < value * bar_len; x++)
			row[x] = c;
	}
	if (SDL_MUSTLOCK(screen))
		SDL_UnlockSurface(screen);
}

void draw_empty_bar()
{
	paint_bar(1.0, 0, 0, 255);
}

// Stage 0 reports an estimate of the remaining seconds (0 until it has
// one) and a percentage we ignore; stage 1 reports percent of rows done.
int draw_progress(void *parameter, double fraction, int stage, double eta)
{
	if (eta0 == 0.0 && eta > 0.0)
		eta0 = eta;
	double value;
	Uint8 r = 0, g = 0;
	if (stage != 0) {
		value = fraction / 100.0;
		g = 255;
	} else if (eta == 0.0) {
		return 0;
	} else {
		value = eta / eta0;
		r = 255;
	}
	SDL_BlitSurface(static_cast<SDL_Surface *>(parameter), nullptr, screen,
			nullptr);
	paint_bar(value, r, g, 0);
	SDL_Flip(screen);
	return 0;
}
