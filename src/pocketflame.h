// pocketflame: the surfaces and functions the shell, the flame job, the
// palettes, the workers, the preview and the progress bar share.
#pragma once

#include <SDL.h>

extern "C" {
#include <flam3.h>
}

extern SDL_Surface *screen; // the display, 320x240x32
extern SDL_Surface *flame;  // background: the title, later the last flame
extern SDL_Surface *render; // the library's RGBA output
extern double eta0;         // first remaining-time estimate of this render

// shell.cpp
[[noreturn]] void die(const char *what, const char *why);
void set_mode(); // screen and render, after SDL_Init
int run();
bool quit_asked();
void quit_from_system(); // as SIGTERM does
void show_new_flame();

// x11.cpp: on X, the window watched on a connection of the program's own.
void catch_x_errors(); // before SDL_Init
void watch_window();   // once the window is there
void take_x();
void unwatch_window();

// job.cpp
void render_random_flame();
void random_genome(flam3_genome *g); // from the allowed variations
void set_frame(flam3_frame *f, flam3_genome *g);

// palettes.cpp: read the palettes, or end with why not; what the libraries
// write on stderr, kept back or caught (hush gives -1 when it cannot).
void need_palettes();
int hush(int to);
void unhush(int saved);
bool caught(void (*f)(void *), void *arg, char *said, size_t size);
// s escaped and shortened into out, which holds max bytes and a 0
void printable(const char *s, size_t n, char *out, size_t max);

// workers.cpp: the worker threads the library may start.
int workers();

// preview.cpp
struct look {
	double mean;  // luminance, 0-255
	double white; // share of pixels at 255, 255, 255
};
struct preview_rule {
	int w, h;         // the preview's size, framed as at 320x240
	int draws;        // genomes at most
	double min_mean;  // darker is drawn again
	double max_white; // more white is drawn again
};
extern const preview_rule the_rule;
look preview(const flam3_genome *g, int w, int h);
bool passes(look l, const preview_rule &r);
void draw_genome(flam3_genome *g, const preview_rule &r);

// bar.cpp
void draw_empty_bar();
int draw_progress(void *parameter, double fraction, int stage, double eta);
