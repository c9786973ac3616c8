// Link-time seams around the libraries (-Wl,--wrap): the tests count and
// watch the calls the program makes; the real functions still run.
#pragma once

#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <flam3.h>
}
#include <SDL.h>

struct seams {
	int renders = 0, flips = 0; // renders: the job's, with the bar
	int previews = 0;           // every other flam3_render
	bool skip_render = false;   // stop just before the library renders
	std::vector<int> ivars;     // candidates handed to flam3_random
	std::function<void()> before_random; // runs before each flam3_random
	std::function<void(flam3_genome *)> after_random; // and after it
	std::function<void(flam3_frame *, void *)> at_preview;
	std::function<void(int)>
		during_render; // runs inside each render (1, 2, ...)
	std::function<void(flam3_frame *, int, int, int)> at_render;
	std::vector<Uint32> last_flip; // the screen as the last flip showed it
};
extern seams seam;

std::vector<Uint32> pixels_of(SDL_Surface *s);
// A surface's pixels in the screen's format.
std::vector<Uint32> as_screen(SDL_Surface *s);
