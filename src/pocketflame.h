// pocketflame: the surfaces and functions the shell, the flame job and the
// progress bar share.
#pragma once

#include <SDL.h>

extern SDL_Surface *screen; // the display, 320x240x32
extern SDL_Surface *flame;  // background: the title, later the last flame
extern SDL_Surface *render; // the library's RGBA output
extern double eta0;         // first remaining-time estimate of this render

[[noreturn]] void die(const char *what, const char *why);
int run();
bool quit_asked();
void show_new_flame();
void render_random_flame();
void draw_empty_bar();
int draw_progress(void *parameter, double fraction, int stage, double eta);
