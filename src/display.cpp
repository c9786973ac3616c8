// The display: opened, with the title on it, and given back.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL_image.h>

#include "pocketflame.h"
#include "title_png.h"

SDL_Surface *screen, *flame, *render;

// The one way out, after a failure too: on a console a display not given
// back stays in graphics mode with the keyboard raw.
void shut_down()
{
	SDL_FreeSurface(flame);
	SDL_FreeSurface(render);
	flame = render = nullptr;
	SDL_Quit();
	unwatch_window();
}

// In a tight address space SDL 2 finds no display, or no renderer, and
// says only that: say why when the limit leaves not even 16 MB now, and
// SDL did not say it already.
static const char *why(const char *said)
{
	static char said_why[96];
	const size_t some = 16 << 20;
	rlimit r;
	if (strstr(said, "memory") || getrlimit(RLIMIT_AS, &r) ||
	    r.rlim_cur == RLIM_INFINITY)
		return "";
	void *p = mmap(nullptr, some, PROT_NONE,
		       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (p != MAP_FAILED) {
		munmap(p, some);
		return "";
	}
	snprintf(said_why, sizeof said_why,
		 " (too little memory: the address space is limited to %lu KB)",
		 (unsigned long)(r.rlim_cur >> 10));
	return said_why;
}

void open_display(bool named)
{
	// What SDL's drivers say while they look for a display (libwayland's
	// "XDG_RUNTIME_DIR is invalid or not set" under sdl12-compat) comes
	// before the one line that tells why none opened.
	int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	int err = null < 0 ? -1 : hush(null);
	if (null >= 0)
		close(null);
	catch_x_errors();
	int up = SDL_Init(SDL_INIT_VIDEO);
	unhush(err);
	if (up < 0)
		die("cannot open the display: %s%s", SDL_GetError(),
		    why(SDL_GetError()));
	char drv[16] = "";
	SDL_VideoDriverName(drv, sizeof drv);
	if (!named && (!strcmp(drv, "aalib") || !strcmp(drv, "caca") ||
		       !strcmp(drv, "offscreen")))
		die("cannot open the display: no graphical display found%s",
		    why(""));
}

// On a screen of 10 bits a channel (depth 30), SDL 1.2 makes a format
// whose losses are -2, shifts 8-bit values by a negative count and draws
// black. The top 8 bits of each channel do: shift by what was lost. Says
// whether it had to.
static bool deepen(SDL_PixelFormat *f)
{
	Uint8 *loss[] = {&f->Rloss, &f->Gloss, &f->Bloss};
	Uint8 *shift[] = {&f->Rshift, &f->Gshift, &f->Bshift};
	bool deep = false;
	for (int i = 0; i < 3; i++)
		if (Sint8(*loss[i]) < 0) {
			*shift[i] -= Sint8(*loss[i]);
			*loss[i] = 0;
			deep = true;
		}
	return deep;
}

// The 320x240x32 mode with no pointer, its window named and watched, and
// the surface the library renders into.
void set_mode()
{
	SDL_ShowCursor(0);
	SDL_WM_SetCaption("pocketflame", "pocketflame");
	screen = SDL_SetVideoMode(320, 240, 32, 0);
	if (!screen)
		die("cannot set the 320x240x32 video mode: %s%s",
		    SDL_GetError(), why(SDL_GetError()));
	// Bytes R, G, B, unused in memory, as the library writes them.
	constexpr bool le = SDL_BYTEORDER == SDL_LIL_ENDIAN;
	render = SDL_CreateRGBSurface(
		0, 320, 240, 32, le ? 0x000000FF : 0xFF000000,
		le ? 0x0000FF00 : 0x00FF0000, le ? 0x00FF0000 : 0x0000FF00, 0);
	if (!render)
		die("cannot create the render surface: %s", SDL_GetError());
	deepen(screen->format);
	watch_window();
	SDL_Flip(screen);
}

// The render (bytes R, G, B, unused) onto the screen or the background.
// SDL converts it pixel by pixel through the formats' general fields (the
// two blits of a flame were 4 % of it on the handheld); onto the usual
// formats, 8 bits a channel in 32 or 5, 6, 5 in 16, the same sums (SDL
// drops a channel's low bits) in one loop. Anything else is SDL's.
void put_render(SDL_Surface *to)
{
	const SDL_PixelFormat *f = to->format;
	const SDL_Rect &c = to->clip_rect;
	bool whole = to->w == render->w && to->h == render->h && c.x == 0 &&
		     c.y == 0 && c.w == to->w && c.h == to->h && !f->Amask;
	// (In the render's own format SDL copies, the unused byte too.)
	bool full = f->BytesPerPixel == 4 &&
		    f->Rmask != render->format->Rmask &&
		    f->Rmask == 0xFFu << f->Rshift &&
		    f->Gmask == 0xFFu << f->Gshift &&
		    f->Bmask == 0xFFu << f->Bshift;
	bool rgb565 = f->BytesPerPixel == 2 && f->Rmask == 0xF800 &&
		      f->Gmask == 0x07E0 && f->Bmask == 0x001F;
	if (!whole || !(full || rgb565) || SDL_LockSurface(to) < 0) {
		SDL_BlitSurface(render, nullptr, to, nullptr);
		return;
	}
	// (The width in a local: the stores could change to->w for all the
	// compiler knows, which then read it again for every pixel.)
	const int rs = f->Rshift, gs = f->Gshift, bs = f->Bshift, w = to->w;
	for (int y = 0; y < to->h; y++) {
		const Uint8 *s = static_cast<const Uint8 *>(render->pixels) +
				 y * render->pitch;
		Uint8 *d = static_cast<Uint8 *>(to->pixels) + y * to->pitch;
		if (full)
			for (Uint32 *p = reinterpret_cast<Uint32 *>(d),
				    *e = p + w;
			     p != e; p++, s += 4)
				*p = Uint32(s[0]) << rs | Uint32(s[1]) << gs |
				     Uint32(s[2]) << bs;
		else
			for (Uint16 *p = reinterpret_cast<Uint16 *>(d),
				    *e = p + w;
			     p != e; p++, s += 4)
				*p = Uint16((s[0] & 0xF8) << 8 |
					    (s[1] & 0xFC) << 3 | s[2] >> 3);
	}
	SDL_UnlockSurface(to);
}

// The title, with the empty bar of the first flame.
void show_title()
{
	SDL_Surface *title =
		IMG_Load_RW(SDL_RWFromConstMem(title_png, sizeof title_png), 1);
	if (!title)
		die("cannot decode the title picture: %s", IMG_GetError());
	// The background is blitted again and again: in the display's own
	// format that is a plain copy. The title is opaque, and the format has
	// no alpha, so nothing is blended.
	flame = SDL_DisplayFormat(title);
	if (flame && deepen(flame->format)) // it was converted to black
		SDL_BlitSurface(title, nullptr, flame, nullptr);
	SDL_FreeSurface(title);
	if (!flame)
		die("cannot convert the title picture: %s", SDL_GetError());
	SDL_BlitSurface(flame, nullptr, screen, nullptr);
	draw_empty_bar();
	SDL_Flip(screen);
}
