// The render put onto the screen and the background: the pixels SDL's
// own blit gives, in every format.
#include <cstring>

#include "fixture.h"

namespace
{

using display = surfaces;

// Every value in each channel, and an unused byte that must not show.
void fill_render()
{
	auto p = static_cast<Uint8 *>(render->pixels);
	for (int y = 0; y < render->h; y++)
		for (int x = 0; x < render->w; x++) {
			Uint8 *q = p + y * render->pitch + 4 * x;
			// The casts keep the low 8 bits, so x = 300 stores 44, and 256 pixels of a row run
			// through every value of this byte.
			q[0] = Uint8(x);
			q[1] = Uint8(y + 3 * x);
			q[2] = Uint8(x * y);
			q[3] = Uint8(0xA5 ^ x);
		}
}

// Compares raw bytes, so unused bits within a pixel must match too, while padding between the
// row's end and the pitch is left out. The size and format come from a, so b must have the same
// format and be at least as large.
bool same(SDL_Surface *a, SDL_Surface *b)
{
	for (int y = 0; y < a->h; y++)
		if (memcmp(static_cast<Uint8 *>(a->pixels) + y * a->pitch,
			   static_cast<Uint8 *>(b->pixels) + y * b->pitch,
			   a->w * a->format->BytesPerPixel))
			return false;
	return true;
}

TEST_F(display, the_render_put_as_sdl_blits_it)
{
	const struct {
		const char *name;
		int bpp;
		Uint32 r, g, b, a;
		int w, h;
		bool clipped;
	} cases[] = {
		{"xrgb", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 320, 240,
		 false},
		{"bgrx", 32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 320, 240,
		 false},
		{"the render's own", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0,
		 320, 240, false},
		{"argb", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000,
		 320, 240, false},
		{"10 bits a channel", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0,
		 320, 240, false},
		{"rgb565", 16, 0xF800, 0x07E0, 0x001F, 0, 320, 240, false},
		{"rgb555", 16, 0x7C00, 0x03E0, 0x001F, 0, 320, 240, false},
		{"rgb888", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 320, 240,
		 false},
		{"xrgb, clipped", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0,
		 320, 240, true},
		{"rgb565, larger", 16, 0xF800, 0x07E0, 0x001F, 0, 400, 300,
		 false},
	};
	fill_render();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SDL_Surface *by_sdl = SDL_CreateRGBSurface(0, c.w, c.h, c.bpp,
							   c.r, c.g, c.b, c.a);
		SDL_Surface *put = SDL_CreateRGBSurface(0, c.w, c.h, c.bpp, c.r,
							c.g, c.b, c.a);
		ASSERT_TRUE(by_sdl && put) << SDL_GetError();
		for (SDL_Surface *s : {by_sdl, put}) {
			// Both start from the same nonzero pixels, so a write outside the clip or past the
			// render's edge shows as a difference. At 16 and 24 bits the mask leaves 0x5678. The
			// fill comes before the clip is set, as SDL_FillRect would itself be held to the clip.
			SDL_FillRect(s, nullptr,
				     0x12345678 &
					     (c.bpp == 32 ? ~0u : 0xFFFFu));
			if (c.clipped) {
				// Leaves x 10 to 109 and y 20 to 69 writable.
				SDL_Rect in = {10, 20, 100, 50};
				SDL_SetClipRect(s, &in);
			}
		}
		SDL_BlitSurface(render, nullptr, by_sdl, nullptr);
		put_render(put);
		EXPECT_TRUE(same(by_sdl, put));
		SDL_FreeSurface(by_sdl);
		SDL_FreeSurface(put);
	}
	// and the screen itself
	SDL_Surface *by_sdl = SDL_ConvertSurface(render, screen->format, 0);
	ASSERT_TRUE(by_sdl) << SDL_GetError();
	put_render(screen);
	EXPECT_TRUE(same(by_sdl, screen));
	SDL_FreeSurface(by_sdl);
}

} // namespace
