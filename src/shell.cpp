// The shell: opens the display, shows the title, renders a first flame and
// then runs the key loop until ESCAPE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_image.h>

#include "pocketflame.h"
#include "title_png.h"

SDL_Surface *screen, *flame, *render;
double eta0;

// Every failure after SDL_Init ends here, so the display is always restored.
void die(const char *what, const char *why)
{
	if (why)
		fprintf(stderr, "pocketflame: %s: %s\n", what, why);
	else
		fprintf(stderr, "pocketflame: %s\n", what);
	SDL_FreeSurface(flame);
	SDL_FreeSurface(render);
	SDL_Quit();
	exit(1);
}

void show_new_flame()
{
	render_random_flame();
	SDL_BlitSurface(render, nullptr, screen, nullptr);
	SDL_Flip(screen);
	SDL_BlitSurface(render, nullptr, flame, nullptr);
}

int run()
{
	// With no display, SDL falls back to text art in the terminal (through
	// curses, which ends the process when it does not know the terminal)
	// and sdl12-compat to an offscreen surface nobody sees. Only someone
	// who names such a driver gets it; otherwise give curses a terminal
	// type it always knows, and refuse the fallback.
	const bool chosen = getenv("SDL_VIDEODRIVER");
	if (!chosen)
		setenv("TERM", "dumb", 1);
	if (SDL_Init(SDL_INIT_VIDEO) < 0)
		die("cannot open the display", SDL_GetError());
	char drv[16] = "";
	SDL_VideoDriverName(drv, sizeof drv);
	if (!chosen && (!strcmp(drv, "aalib") || !strcmp(drv, "caca") ||
			!strcmp(drv, "offscreen")))
		die("cannot open the display", "no graphical display found");
	SDL_ShowCursor(0);
	screen = SDL_SetVideoMode(320, 240, 32, 0);
	if (!screen)
		die("cannot set the 320x240x32 video mode", SDL_GetError());
	// Bytes R, G, B, unused in memory, as the library writes them.
	constexpr bool le = SDL_BYTEORDER == SDL_LIL_ENDIAN;
	render = SDL_CreateRGBSurface(
		0, 320, 240, 32, le ? 0x000000FF : 0xFF000000,
		le ? 0x0000FF00 : 0x00FF0000, le ? 0x00FF0000 : 0x0000FF00, 0);
	if (!render)
		die("cannot create the render surface", SDL_GetError());
	SDL_Flip(screen);

	SDL_Surface *title =
		IMG_Load_RW(SDL_RWFromConstMem(title_png, sizeof title_png), 1);
	if (!title)
		die("cannot decode the title picture", IMG_GetError());
	// The background is blitted again and again: in the display's own
	// format that is a plain copy. The title is opaque, and the format has
	// no alpha, so nothing is blended.
	flame = SDL_DisplayFormat(title);
	SDL_FreeSurface(title);
	if (!flame)
		die("cannot convert the title picture", SDL_GetError());
	SDL_BlitSurface(flame, nullptr, screen, nullptr);
	SDL_Flip(screen);

	show_new_flame();

	// Drain the queue before testing the flag, so keys queued behind an
	// ESCAPE still count. Block while idle instead of spinning.
	int quit = 0;
	SDL_Event e;
	while (!quit) {
		if (!SDL_WaitEvent(&e))
			die("cannot wait for events", SDL_GetError());
		do {
			SDLKey k = e.type == SDL_KEYDOWN ? e.key.keysym.sym
							 : SDLK_UNKNOWN;
			if (k == SDLK_RETURN)
				show_new_flame();
			else if (k == SDLK_ESCAPE || e.type == SDL_QUIT)
				quit = 1;
		} while (SDL_PollEvent(&e));
	}

	SDL_FreeSurface(flame);
	SDL_FreeSurface(render);
	SDL_Quit();
	return 0;
}
