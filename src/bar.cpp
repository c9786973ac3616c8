// The progress bar: three rows near the bottom of the screen, red for the
// remaining-time estimate while the library iterates, green for the rows of
// density estimation.
//
// The library calls the hook far more often than the bar can change, and
// a render takes only tens of milliseconds: the hook sends the bar's rows
// to the display only when what they show changes, and a mere change of
// length no sooner than a display's frame after the last one.
#include <cmath>

#include "pocketflame.h"

constexpr int bar_top = 230, bar_rows = 3, bar_len = 319;
constexpr Uint32 frame_ms = 17; // about 60 updates a second

double eta0;

// What the display shows of the bar, and when it was sent.
static Uint32 shown_colour;
static int shown_len;
static Uint32 sent_at;

// The columns x < value * bar_len, never more than the bar holds.
static int columns(double value)
{
	double v = value * bar_len;
	if (!(v > 0)) // NaN too
		return 0;
	return v >= bar_len ? bar_len : static_cast<int>(std::ceil(v));
}

static void paint_bar(Uint32 colour, int len)
{
	if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
		return;
	for (int y = bar_top; y < bar_top + bar_rows; y++) {
		auto row = reinterpret_cast<Uint32 *>(
			static_cast<Uint8 *>(screen->pixels) +
			size_t(y) * screen->pitch);
		for (int x = 0; x < len; x++)
			row[x] = colour;
	}
	if (SDL_MUSTLOCK(screen))
		SDL_UnlockSurface(screen);
}

// The job flips the whole screen right after this, and then renders: no
// estimate yet.
void draw_empty_bar()
{
	eta0 = 0.0;
	shown_colour = SDL_MapRGB(screen->format, 0, 0, 255);
	shown_len = bar_len;
	paint_bar(shown_colour, shown_len);
	sent_at = SDL_GetTicks();
}

// Stage 0 reports an estimate of the remaining seconds (0 until it has
// one) and a percentage we ignore; stage 1 reports percent of rows done.
int draw_progress(void *parameter, double fraction, int stage, double eta)
{
	if (quit_asked())
		return 1; // the library abandons the render
	if (eta0 == 0.0 && eta > 0.0)
		eta0 = eta;
	double value;
	Uint32 colour;
	if (stage != 0) {
		value = fraction / 100.0;
		colour = SDL_MapRGB(screen->format, 0, 255, 0);
	} else if (eta == 0.0) {
		return 0;
	} else {
		value = eta / eta0;
		colour = SDL_MapRGB(screen->format, 255, 0, 0);
	}
	int len = columns(value);
	Uint32 now = SDL_GetTicks();
	if (colour == shown_colour &&
	    (len == shown_len || now - sent_at < frame_ms))
		return 0;

	// The background's bar rows wipe the old bar, column 319 included.
	SDL_Rect src = {0, bar_top, 320, bar_rows}, dst = src;
	SDL_BlitSurface(static_cast<SDL_Surface *>(parameter), &src, screen,
			&dst);
	paint_bar(colour, len);
	SDL_UpdateRect(screen, 0, bar_top, 320, bar_rows);
	// sdl12-compat shows part of the screen only at the next update a
	// frame after it last showed one, and a render may send no next one.
	// The second update of the same rows is that one.
	static const bool compat = SDL_Linked_Version()->patch >= 50;
	if (compat)
		SDL_UpdateRect(screen, 0, bar_top, 320, bar_rows);
	shown_colour = colour;
	shown_len = len;
	sent_at = now;
	return 0;
}
