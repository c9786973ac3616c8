// What the program does, written out as text: built from this one file for
// the desktop and for the handheld, whose build has no C++ library. The
// device tests compare the handheld's transcript under an FPU-less CPU model
// with the desktop's line by line, so the desktop's own test suite vouches
// for what the handheld does.
//
//   transcript bar           the progress bar through a run of hook calls
//   transcript job SEED...   what the job hands the library for each seed
//   transcript random        random() after srandom, initstate and setstate
//   transcript render        a seeded full render, judged on its own
//   transcript palettes      every palette as the library read it
//   transcript picture DIR SEED...  the flame of each seed, one worker,
//                            into DIR/SEED.ppm, its genome into
//                            DIR/SEED.flam3 (tests/device/pictures)
//   transcript dot DIR SEED...  the same, every point drawn to one
//                            point by the centre: all the hits in one
//                            cell (tests/device/dot)
//   transcript edge DIR SEED...  the same, every point half a cell right
//                            of the buckets' grid, on a middle row and
//                            on the last: nothing drawn (tests/device/dot)
//   transcript escape DIR SEED...  the same, every orbit escaping to
//                            large negative values (tests/device/dot)
//   transcript flame DIR FILE...  the genome of each file, as the
//                            program's frame renders it, one worker,
//                            into DIR/NAME.ppm (tests/device/pictures)
//   transcript symmetry      each symmetry from -8 to 8 added to one
//                            genome: the xforms and their order
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
#include <flam3.h>
}

#include "pocketflame.h"

// Link-time seams (-Wl,--wrap): the real functions still run.
static bool skip_render;
static long ticks = -1; // what SDL_GetTicks says; -1: the real clock
static int flips, updates;
static void (*at_render)(flam3_frame *);
static const int *ivars;
static int nivars;

extern "C" {
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
void __real_flam3_random(flam3_genome *, int *, int, int, int);
int __real_SDL_Flip(SDL_Surface *);
void __real_SDL_UpdateRect(SDL_Surface *, Sint32, Sint32, Uint32, Uint32);
Uint32 __real_SDL_GetTicks(void);

// The flame's render, not the job's small previews, which always run.
int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	if (f->progress != draw_progress)
		return __real_flam3_render(f, out, field, nchan, transp, stats);
	if (at_render)
		at_render(f);
	if (skip_render)
		return 0;
	return __real_flam3_render(f, out, field, nchan, transp, stats);
}

void __wrap_flam3_random(flam3_genome *g, int *iv, int n, int sym, int nx)
{
	ivars = iv;
	nivars = n;
	__real_flam3_random(g, iv, n, sym, nx);
}

int __wrap_SDL_Flip(SDL_Surface *s)
{
	flips++;
	return __real_SDL_Flip(s);
}

void __wrap_SDL_UpdateRect(SDL_Surface *s, Sint32 x, Sint32 y, Uint32 w,
			   Uint32 h)
{
	updates++;
	__real_SDL_UpdateRect(s, x, y, w, h);
}

Uint32 __wrap_SDL_GetTicks(void)
{
	return ticks < 0 ? __real_SDL_GetTicks() : Uint32(ticks);
}
}

static int failures;

static void fail(const char *what)
{
	printf("FAILED: %s\n", what);
	failures++;
}

// FNV-1a over the screen's pixels.
static Uint32 screen_hash()
{
	Uint32 h = 2166136261u;
	for (int y = 0; y < screen->h; y++) {
		auto row = static_cast<Uint8 *>(screen->pixels) +
			   y * screen->pitch;
		for (int i = 0; i < screen->w * 4; i++)
			h = (h ^ row[i]) * 16777619u;
	}
	return h;
}

// The display, and a background with a pattern in its format.
static void open_display(int look)
{
	if (SDL_Init(SDL_INIT_VIDEO) < 0 ||
	    !(screen = SDL_SetVideoMode(320, 240, 32, 0))) {
		printf("no display: %s\n", SDL_GetError());
		exit(1);
	}
	SDL_PixelFormat *f = screen->format;
	flame = SDL_CreateRGBSurface(0, 320, 240, 32, f->Rmask, f->Gmask,
				     f->Bmask, 0);
	render = SDL_CreateRGBSurface(0, 320, 240, 32, 0x000000FF, 0x0000FF00,
				      0x00FF0000, 0);
	auto p = static_cast<Uint32 *>(flame->pixels);
	for (int y = 0; y < 240; y++)
		for (int x = 0; x < 320; x++)
			p[y * flame->pitch / 4 + x] =
				Uint32((x * 7 + y * 13 + look * 101) & 0xFF)
					<< 8 |
				0x00100010;
	need_palettes(); // as main() does before the first flame
}

static void close_display()
{
	SDL_FreeSurface(flame);
	SDL_FreeSurface(render);
	flame = render = nullptr;
	SDL_Quit();
}

// stage -1: the next job starts.
struct hook_call {
	long ms;
	int stage;
	double fraction, eta;
};

static void bar()
{
	const double nan = NAN;
	static const hook_call calls[] = {
		{0, 0, 12.0, 0.0},     {100, 0, 30.0, 0.0},
		{200, 0, 40.0, 10.0},  {300, 0, 50.0, 5.0},
		{305, 0, 51.0, 4.0},   {316, 0, 52.0, 4.0},
		{317, 0, 53.0, 4.0},   {340, 0, 54.0, 20.0},
		{360, 0, 55.0, nan},   {380, 0, 56.0, -1.0},
		{400, 0, 57.0, 0.001}, {401, 1, 0.0, 0.0},
		{402, 1, 50.0, 0.0},   {403, 1, 60.0, 0.0},
		{440, 1, 60.0, 0.0},   {460, 1, 99.0, 0.0},
		{480, 1, nan, 0.0},    {500, -1, 0.0, 0.0},
		{501, 1, 50.0, 0.0},   {502, -1, 0.0, 0.0},
		{503, 0, 1.0, 0.0},    {520, 0, 2.0, 6.0},
	};
	open_display(0);
	ticks = 0;
	SDL_BlitSurface(flame, nullptr, screen, nullptr);
	draw_empty_bar();
	SDL_Flip(screen);
	printf("empty bar: screen %08x\n", screen_hash());
	for (const auto &c : calls) {
		ticks = c.ms;
		if (c.stage < 0) {
			SDL_BlitSurface(flame, nullptr, screen, nullptr);
			draw_empty_bar();
			SDL_Flip(screen);
			eta0 = 0.0;
			printf("%ld ms: next job", c.ms);
		} else {
			int r = draw_progress(flame, c.fraction, c.stage,
					      c.eta);
			printf("%ld ms: stage %d, %g, eta %g: returns %d", c.ms,
			       c.stage, c.fraction, c.eta, r);
		}
		printf(", eta0 %g, %d flips, %d updates, screen %08x\n", eta0,
		       flips, updates, screen_hash());
	}
	// Density estimation's rows, faster than a display shows them.
	for (int row = 0; row < 100; row++) {
		ticks = 600 + row;
		draw_progress(flame, row, 1, 0.0);
	}
	printf("ramp: %d updates, screen %08x\n", updates, screen_hash());
	close_display();
}

static char *genome_text;
static bool quiet;

static void print_frame(flam3_frame *f)
{
	const flam3_genome &g = f->genomes[0];
	if (!quiet)
		printf("frame: %d genome, %dx%d, density %g, %d temporal "
		       "samples, "
		       "aspect %g, bits %d, %d bytes a channel, earlyclip %d, "
		       "sub-batch %d, time %g, verbose %d, our hook %d, "
		       "background "
		       "%d, palette %d\n",
		       f->ngenomes, g.width, g.height, g.sample_density,
		       g.ntemporal_samples, f->pixel_aspect_ratio, f->bits,
		       f->bytes_per_channel, f->earlyclip, f->sub_batch_size,
		       f->time, f->verbose, f->progress == draw_progress,
		       f->progress_parameter == flame, g.palette_index);
	free(genome_text);
	genome_text = flam3_print_to_string(&f->genomes[0]);
}

static void job(int n, char **seeds)
{
	open_display(1);
	skip_render = true;
	at_render = print_frame;
	for (int i = 0; i < n; i++) {
		setenv("seed", seeds[i], 1);
		printf("seed %s\n", seeds[i]);
		render_random_flame();
		fputs(genome_text, stdout);
	}
	printf("candidates:");
	for (int i = 0; i < nivars; i++)
		printf(" %s", flam3_variation_names[ivars[i]]);
	printf("\n");

	unsetenv("seed");
	quiet = true;
	char *last = nullptr;
	bool repeated = false;
	for (int i = 0; i < 3; i++) {
		render_random_flame();
		repeated = repeated || (last && !strcmp(last, genome_text));
		free(last);
		last = strdup(genome_text);
	}
	free(last);
	printf("without seed, a genome repeated: %s\n",
	       repeated ? "yes" : "no");
	close_display();
}

static void numbers(int n)
{
	for (int i = 0; i < n; i++)
		printf(" %ld", random());
	printf("\n");
}

static void random_numbers()
{
	printf("default state:");
	numbers(4);
	const unsigned seeds[] = {0,           1,           7,          12345,
				  2147483647u, 2147483648u, 4294967295u};
	for (unsigned s : seeds) {
		printf("srandom(%u):", s);
		srandom(s);
		numbers(4);
	}
	static int buf[3][80];
	const size_t sizes[] = {8, 31, 32, 63, 64, 127, 128, 255, 256, 320};
	const unsigned some[] = {1, 42, 4000000000u};
	for (size_t size : sizes)
		for (unsigned s : some) {
			printf("initstate(%u, %zu bytes):", s, size);
			initstate(s, reinterpret_cast<char *>(buf[0]), size);
			numbers(70);
		}
	// Two states in turn, each going on where it stopped.
	initstate(5, reinterpret_cast<char *>(buf[1]), 128);
	numbers(3);
	char *first = initstate(9, reinterpret_cast<char *>(buf[2]), 64);
	printf("initstate returns the previous state: %s\n",
	       first == reinterpret_cast<char *>(buf[1]) ? "yes" : "no");
	for (int i = 0; i < 3; i++) {
		char *other = setstate(first);
		printf("state %d:", i % 2 ? 9 : 5);
		numbers(5);
		first = other;
	}
	printf("state words: %d %d\n", buf[1][0], buf[2][0]);
	// The state in use, set again, goes on where it is.
	setstate(first);
	numbers(2);
	setstate(first);
	printf("the same state again:");
	numbers(3);
	printf("initstate with 7 bytes: %s\n",
	       initstate(1, reinterpret_cast<char *>(buf[0]), 7) ? "a state"
								 : "none");
}

struct progress_call {
	int stage;
	double fraction, eta;
};
static progress_call seen[100000];
static int nseen;

// The library estimates the time left only in a sub-batch in which the
// clock's second has changed: hold the first one until it does.
static int watched(void *p, double fraction, int stage, double eta)
{
	if (nseen == 0 && stage == 0) {
		time_t held = time(nullptr);
		while (time(nullptr) == held)
			usleep(10000);
	}
	if (nseen < int(sizeof seen / sizeof seen[0]))
		seen[nseen++] = {stage, fraction, eta};
	return draw_progress(p, fraction, stage, eta);
}

static void watch(flam3_frame *f)
{
	f->progress = watched;
	f->nthreads = 1;
}

static void full_render()
{
	open_display(2);
	setenv("seed", "10", 1); // a bright flame
	setenv("isaac_seed", "pocketflame-device", 1);
	at_render = watch;
	render_random_flame();

	int estimates = 0, rows = 0;
	bool in_stage1 = false, order = true;
	for (int i = 0; i < nseen; i++) {
		if (seen[i].stage == 0) {
			order = order && !in_stage1;
			estimates += seen[i].eta > 0;
		} else {
			in_stage1 = true;
			rows++;
		}
	}
	int lit = 0;
	double sum = 0;
	auto p = static_cast<Uint8 *>(render->pixels);
	for (int i = 0; i < 320 * 240; i++, p += 4) {
		int v = p[0] + p[1] + p[2];
		sum += v;
		lit += v > 30;
	}
	double mean = sum / (320 * 240 * 3);
	printf("render: %d estimates, %d rows, %d lit pixels, mean %.2f\n",
	       estimates, rows, lit, mean);
	if (!order)
		fail("iteration after density estimation");
	if (estimates == 0 || eta0 <= 0.0)
		fail("no estimate of the time left");
	if (rows == 0)
		fail("no density estimation");
	if (lit <= 320 * 240 / 10 || mean <= 8.0)
		fail("the flame is nearly black");
	close_display();
}

// The library's record of each palette (pocketflame.h) as the program
// made it from the file.
static void palettes()
{
	need_palettes();
	printf("%d palettes\n", npalettes);
	for (int i = 0; i < npalettes; i++) {
		const lib_palette &l = the_palettes[i];
		printf("%d %s ", l.number, l.name);
		for (const auto &c : l.colors)
			printf("%02x%02x%02x", c[0], c[1], c[2]);
		printf("\n");
	}
}

static void one_worker(flam3_frame *f)
{
	f->nthreads = 1; // the handheld's one core; also the same every run
	free(genome_text);
	genome_text = flam3_print_to_string(&f->genomes[0]);
}

// Each map a linear contraction to a point half a cell from the camera's
// centre (a corner of four cells): the densest flame there is, every point
// of the render in one cell, the same one in float and in double.
static void to_one_cell(flam3_frame *f)
{
	one_worker(f);
	flam3_genome *g = f->genomes;
	for (int i = 0; i < g->num_xforms; i++) {
		flam3_xform *x = &g->xform[i];
		memset(x->var, 0, sizeof x->var);
		x->var[VAR_LINEAR] = 1.0;
		const double at = 0.5 / g->pixels_per_unit * (1 - 1e-3);
		double c[3][2] = {{1e-3, 0}, {0, 1e-3}, {at, at}};
		double post[3][2] = {{1, 0}, {0, 1}, {0, 0}};
		memcpy(x->c, c, sizeof c);
		memcpy(x->post, post, sizeof post);
		x->opacity = 1.0;
	}
	g->center[0] = g->center[1] = 0.0;
	g->rotate = 0.0;
}

// Each map a contraction to a point half a cell right of the buckets'
// last column: on the row below the centre, or on the last row. Outside
// the grid, so the picture is black; a point there that is taken for the
// next row's first cell, or one past the buckets, is not. No density
// estimation and a filter of one cell: the grid is the picture.
static void to_right_edge(flam3_frame *f)
{
	one_worker(f);
	flam3_genome *g = f->genomes;
	g->center[0] = g->center[1] = 0.0;
	g->rotate = 0.0;
	g->zoom = 0.0;
	g->spatial_oversample = 1;
	g->spatial_filter_radius = 0.0;
	g->estimator = 0.0;
	g->estimator_minimum = 0.0;
	const double cell = 1.0 / g->pixels_per_unit;
	const double x = (g->width / 2 + 0.5) * cell;
	const double ys[2] = {0.5 * cell, (g->height / 2 - 0.5) * cell};
	for (int i = 0; i < g->num_xforms; i++) {
		flam3_xform *t = &g->xform[i];
		memset(t->var, 0, sizeof t->var);
		t->var[VAR_LINEAR] = 1.0;
		double c[3][2] = {{1e-6, 0}, {0, 1e-6}, {x, ys[i & 1]}};
		double post[3][2] = {{1, 0}, {0, 1}, {0, 0}};
		memcpy(t->c, c, sizeof c);
		memcpy(t->post, post, sizeof post);
		t->opacity = 1.0;
	}
}

// Each map linear, x' = 3x - 2 on both axes, the camera on the origin:
// every orbit escapes to large negative values in about twenty steps, so
// that only its restarts (a bad value's random point) keep a picture lit.
static void to_escape(flam3_frame *f)
{
	to_one_cell(f);
	flam3_genome *g = f->genomes;
	for (int i = 0; i < g->num_xforms; i++) {
		double c[3][2] = {{3, 0}, {0, 3}, {-2, -2}};
		memcpy(g->xform[i].c, c, sizeof c);
	}
}

static void write_ppm(const char *path, const Uint8 *p, int w, int h, int pitch)
{
	FILE *f = fopen(path, "wb");
	if (!f) {
		printf("cannot write %s\n", path);
		exit(1);
	}
	fprintf(f, "P6\n%d %d\n255\n", w, h);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			fwrite(p + y * pitch + 4 * x, 1, 3, f);
	if (fclose(f)) {
		printf("cannot write %s\n", path);
		exit(1);
	}
	printf("%s\n", path);
}

static void pictures(const char *dir, int n, char **seeds,
		     void (*hook)(flam3_frame *))
{
	open_display(3);
	at_render = hook;
	for (int i = 0; i < n; i++) {
		setenv("seed", seeds[i], 1);
		render_random_flame();
		char path[4096];
		snprintf(path, sizeof path, "%s/%s.ppm", dir, seeds[i]);
		write_ppm(path, static_cast<Uint8 *>(render->pixels), 320, 240,
			  render->pitch);
		// and its genome, to tell a genome of its own from a fault
		snprintf(path, sizeof path, "%s/%s.flam3", dir, seeds[i]);
		FILE *f = fopen(path, "w");
		if (!f || !genome_text || fputs(genome_text, f) < 0 ||
		    fclose(f)) {
			printf("cannot write %s\n", path);
			exit(1);
		}
	}
	close_display();
}

static int no_bar(void *, double, int, double)
{
	return 0;
}

// A genome from a file, not from a seed: the cases no seed reaches.
static void flames(const char *dir, int n, char **files)
{
	for (int i = 0; i < n; i++) {
		FILE *in = fopen(files[i], "rb");
		static char text[1 << 16];
		size_t len = in ? fread(text, 1, sizeof text - 1, in) : 0;
		if (!in || len == sizeof text - 1) {
			printf("cannot read %s\n", files[i]);
			exit(1);
		}
		fclose(in);
		text[len] = 0;
		int ncps = 0;
		flam3_genome *g = flam3_parse_xml2(text, files[i],
						   flam3_defaults_on, &ncps);
		if (!g || ncps != 1) {
			printf("%s: not one genome\n", files[i]);
			exit(1);
		}
		flam3_frame f;
		memset(&f, 0, sizeof f);
		flam3_init_frame(&f); // the ISAAC seed from isaac_seed
		set_frame(&f, g);
		f.progress = no_bar;
		f.nthreads = 1;
		const int w = g->width, h = g->height;
		auto out = static_cast<Uint8 *>(calloc(size_t(w) * h, 4));
		stat_struct stats;
		if (!out ||
		    flam3_render(&f, out, flam3_field_both, 4, 0, &stats)) {
			printf("%s: the library could not render it\n",
			       files[i]);
			exit(1);
		}
		const char *base = strrchr(files[i], '/');
		base = base ? base + 1 : files[i];
		char path[4096];
		snprintf(path, sizeof path, "%s/%.*s.ppm", dir,
			 int(strcspn(base, ".")), base);
		write_ppm(path, out, w, h, 4 * w);
		free(out);
		clear_cp(g, flam3_defaults_on);
		free(g);
	}
}

// The library sorts the xforms of a symmetry, and many of them compare
// equal: their order is the C library's qsort's unless the build fixes it.
static void symmetry()
{
	for (int sym = -8; sym <= 8; sym++) {
		if (sym == 0) // draws a symmetry at random
			continue;
		char text[] = "<flame size=\"320 240\">"
			      "<xform weight=\"0.5\" color=\"0\" linear=\"1\" "
			      "coefs=\"0.5 0 0 0.5 0.5 0\"/>"
			      "<xform weight=\"0.5\" color=\"1\" swirl=\"1\" "
			      "coefs=\"0.5 0.1 -0.1 0.5 -0.5 0\"/></flame>";
		int ncps = 0;
		char name[] = "symmetry";
		flam3_genome *g =
			flam3_parse_xml2(text, name, flam3_defaults_on, &ncps);
		if (!g || ncps != 1) {
			printf("the base genome did not parse\n");
			exit(1);
		}
		flam3_add_symmetry(g, sym);
		char *t = flam3_print_to_string(g);
		printf("symmetry %d\n%s", sym, t);
		free(t);
		clear_cp(g, flam3_defaults_on);
		free(g);
	}
}

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const char *what = argc > 1 ? argv[1] : "";
	if (!strcmp(what, "bar"))
		bar();
	else if (!strcmp(what, "job"))
		job(argc - 2, argv + 2);
	else if (!strcmp(what, "random"))
		random_numbers();
	else if (!strcmp(what, "render"))
		full_render();
	else if (!strcmp(what, "palettes"))
		palettes();
	else if (!strcmp(what, "picture") && argc > 2)
		pictures(argv[2], argc - 3, argv + 3, one_worker);
	else if (!strcmp(what, "dot") && argc > 2)
		pictures(argv[2], argc - 3, argv + 3, to_one_cell);
	else if (!strcmp(what, "edge") && argc > 2)
		pictures(argv[2], argc - 3, argv + 3, to_right_edge);
	else if (!strcmp(what, "escape") && argc > 2)
		pictures(argv[2], argc - 3, argv + 3, to_escape);
	else if (!strcmp(what, "flame") && argc > 2)
		flames(argv[2], argc - 3, argv + 3);
	else if (!strcmp(what, "symmetry"))
		symmetry();
	else {
		fprintf(stderr,
			"usage: transcript bar|job SEED...|random|render|"
			"palettes|picture DIR SEED...|dot DIR SEED...|"
			"edge DIR SEED...|escape DIR SEED...|flame DIR FILE...|"
			"symmetry\n");
		return 2;
	}
	return failures ? 1 : 0;
}
