// pocketflame: what its files share. main.cpp runs the steps in order:
// start.cpp, display.cpp, keys.cpp (the key loop), palettes.cpp,
// workers.cpp, job.cpp (one flame, with preview.cpp and bar.cpp); beside
// them messages.cpp (die and the libraries' stderr) and x11.cpp.
#pragma once

#include <SDL.h>

extern "C" {
#include <flam3.h>
}

// The library's palettes (its palettes.h, unchanged since 3.1.1): how many
// there are, and their colours. The library reads its file only while
// the_palettes is NULL; the program fills them in first.
struct lib_palette {
	int number;
	char name[flam3_name_len];
	unsigned char colors[256][3];
};
extern "C" int npalettes;
extern "C" lib_palette *the_palettes;

extern SDL_Surface *screen; // the display, 320x240x32
extern SDL_Surface *flame;  // background: the title, later the last flame
extern SDL_Surface *render; // the library's RGBA output

// start.cpp: the standard fds, the stack, the signals, the environment SDL
// is opened in. true: the user named a video driver.
bool start_up();

// messages.cpp: one line "pocketflame: ...", the display given back, and
// status 1; what the libraries write on stderr, kept back (hush gives -1
// when it cannot).
[[noreturn]] void die(const char *fmt, ...)
	__attribute__((format(printf, 1, 2)));
// The same line, and the end: nothing to give back (the display lost).
[[noreturn]] void die_at_once(const char *fmt, ...)
	__attribute__((format(printf, 1, 2)));
int hush(int to);
void unhush(int saved);
// s escaped and shortened into out, which holds max bytes and a 0
void printable(const char *s, size_t n, char *out, size_t max);

// display.cpp: SDL opened (refusing text-art fallbacks unless named), the
// title shown, and the one shut-down, which die() takes too.
void open_display(bool named);
void set_mode(); // screen and render, after SDL_Init
void show_title();
void put_render(SDL_Surface *to); // SDL_BlitSurface(render, ..., to)
void shut_down();

// keys.cpp: the key loop; quit_asked() takes the events every 10 ms.
void take_keys();             // once the window is there
extern "C" bool quit_asked(); // by this name in device/bench's marks
void quit_from_system();      // as SIGTERM does
bool leave_asked(); // quit_asked(), or ESCAPE while no flame is asked for
void show_new_flame();
void key_loop();

// x11.cpp: on X, the window watched on a connection of the program's own.
void catch_x_errors(); // before SDL_Init
void watch_window();   // once the window is there
void take_x();
bool key_down(SDLKey k); // now, as the X server has it
void unwatch_window();

// job.cpp
void render_random_flame();
void random_genome(flam3_genome *g); // from the allowed variations
void set_frame(flam3_frame *f, flam3_genome *g);

// palettes.cpp: the palette file read into the library's table, or the
// end with why not.
void need_palettes();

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

// bar.cpp: eta0 is the first remaining-time estimate of this render.
extern double eta0;
void draw_empty_bar();
int draw_progress(void *parameter, double fraction, int stage, double eta);
