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
	int renders = 0;  // the job's renders, with the bar
	int previews = 0; // every other flam3_render
	int flips = 0, updates = 0;
	int quits = 0;   // SDL_Quit: the display given back
	int threads = 0; // started by the program's own code (not the library)
	bool skip_render = false; // stop just before the library renders
	long ticks = -1;          // what SDL_GetTicks says; -1: the real clock
	std::vector<int> ivars;   // candidates handed to flam3_random
	std::function<void()> before_random; // runs before each flam3_random
	std::function<void(flam3_genome *)> after_random; // and after it
	std::function<void(flam3_frame *, void *)> at_preview;
	std::function<void(int)>
		during_render; // runs inside each render (1, 2, ...)
	std::function<void(flam3_frame *, int, int, int)> at_render;
	// The screen as the flips and updates have sent it to the display.
	std::vector<Uint32> display;
	// Flips, and updates of more than the bar's rows, during a render.
	int sent_beyond_bar = 0;
	bool rendering = false;
};
extern seams seam;

// The program's main(), run in this process.
int whole_program();

std::vector<Uint32> pixels_of(SDL_Surface *s);
// A surface's pixels in the screen's format.
std::vector<Uint32> as_screen(SDL_Surface *s);
