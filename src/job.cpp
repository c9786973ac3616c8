// The flame job: the library invents random genomes from the allowed
// variations until one does not render black, and renders that one at
// 320x240 into render, drawing the progress bar as it goes.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" {
#include <flam3.h>
extern int npalettes; // how many palettes the library has read
}

#include "pocketflame.h"

// Variations no flame here is made with.
constexpr std::array<int, 8> excluded_variations = {
	VAR_NOISE, VAR_BLUR,   VAR_GAUSSIAN_BLUR, VAR_RADIAL_BLUR,
	VAR_NGON,  VAR_SQUARE, VAR_RAYS,          VAR_CROSS,
};

constexpr std::array<int, 46> make_candidates()
{
	std::array<int, 46> c{};
	size_t n = 0;
	for (int j = 0; j < 54; j++) {
		bool out = false;
		for (int x : excluded_variations)
			out = out || x == j;
		if (!out)
			c[n++] = j;
	}
	return c;
}
constexpr std::array<int, 46> candidate_variations = make_candidates();

// The C library's generator runs on this state, so that we can tell when
// flam3_random_bit() draws a new word from it.
alignas(int) static char rstate[128];

// flam3_random_bit() hands out the bits of one random() word, keeping the
// rest in static storage across genomes: a reseeded generator then starts
// the next genome in a different phase, and the same seed does not give the
// same genome again. Bring it to the start of a fresh word instead.
static void sync_random_bits()
{
	char before[sizeof rstate];
	do {
		setstate(rstate); // stores the read position in rstate too
		memcpy(before, rstate, sizeof rstate);
		flam3_random_bit();
		setstate(rstate);
	} while (!memcmp(before, rstate, sizeof rstate));
	for (int i = 0; i < 20; i++) // the other 20 bits of that word
		flam3_random_bit();
}

// Without the library's seed variable, flames started within one second
// must still differ, so time and pid are not enough. An old kernel has no
// getrandom(); the nanoseconds alone still differ from flame to flame.
static unsigned fresh_seed()
{
	unsigned r = 0;
	if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
		r = 0;
	timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	unsigned long long ns = t.tv_sec * 1000000000ull + t.tv_nsec;
	return r ^ static_cast<unsigned>(ns * 2654435761u);
}

static void seed(flam3_frame *f)
{
	static bool own_state = false;
	if (!own_state) {
		initstate(1, rstate, sizeof rstate);
		own_state = true;
	}
	flam3_init_frame(f);
	flam3_srandom();
	sync_random_bits();
	if (getenv("seed"))
		flam3_srandom();
	else
		srandom(fresh_seed());
}

static const char no_palettes[] =
	"no flame palettes could be read (see flam3_palettes)";

// The library reads the whole palette file into memory before it parses
// it: /dev/zero or a file of gigabytes would take all there is. libxml2
// reads no more than 10,000,000 bytes anyway. Named pipes still work.
static void check_palette_file()
{
	const char *path = getenv("flam3_palettes");
	struct stat st;
	if (!path || stat(path, &st) < 0)
		return; // the library says why it cannot open it
	const char *why = nullptr;
	if (S_ISDIR(st.st_mode))
		why = "a directory";
	else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
		why = "not a file";
	else if (st.st_size > 10000000)
		why = "over 10,000,000 bytes, more than libxml2 reads";
	if (!why)
		return;
	char said[512];
	snprintf(said, sizeof said, "%s is %s", path, why);
	die(no_palettes, said);
}

// What the library and libxml2 write about a bad palette file: lines of
// libxml2's, the whole file again when it is not XML, and a false "setting
// to all white". It goes to a pipe that drops what does not fit; line gets
// the first line that says what is wrong, cut at 200 characters, or "".
static void read_palettes(char (&line)[204])
{
	line[0] = 0;
	int p[2];
	if (pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0) {
		flam3_palette pal;
		flam3_get_palette(0, pal, 0.0);
		return;
	}
	fflush(stderr);
	int err = fcntl(2, F_DUPFD_CLOEXEC, 3);
	dup2(p[1], 2);
	close(p[1]);
#if defined(__SANITIZE_ADDRESS__)
	// A report of the sanitizers must not go down the pipe.
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(err)));
#endif
	// Number 0, which a file need not have: the warning goes nowhere.
	flam3_palette pal;
	flam3_get_palette(0, pal, 0.0);
	fflush(stderr);
	if (err >= 0) {
		dup2(err, 2);
		close(err);
	} else {
		close(2);
	}
	clearerr(stderr);
#if defined(__SANITIZE_ADDRESS__)
	__sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(2)));
#endif
	char said[4096];
	ssize_t n = read(p[0], said, sizeof said - 1);
	close(p[0]);
	said[n > 0 ? n : 0] = 0;
	const char *noise[] = {"error parsing ",
			       "error reading xml palette file",
			       "warning: palette number", "\n"};
	for (char *at = said, *end; *at; at = end + (*end == '\n')) {
		end = strchrnul(at, '\n');
		bool skip = false;
		for (const char *x : noise)
			skip = skip || !strncmp(at, x, strlen(x));
		if (skip)
			continue;
		int len = end - at;
		snprintf(line, sizeof line, "%.*s%s", len > 200 ? 200 : len, at,
			 len > 200 ? "..." : "");
		return;
	}
}

// The library reads its palettes on first use; when it cannot open the file
// it goes on with white flames, and a file with no palette in it makes it
// divide by zero. Read them here and stop instead.
static void need_palettes()
{
	if (npalettes > 0)
		return;
	check_palette_file();
	char said[204];
	read_palettes(said);
	if (quit_asked())
		return; // a signal broke off reading a pipe: no error
	if (*said)
		fprintf(stderr, "%s\n", said);
	if (npalettes <= 0)
		die(no_palettes, nullptr);
}

static void *wait_at(void *gate)
{
	pthread_mutex_lock(static_cast<pthread_mutex_t *>(gate));
	pthread_mutex_unlock(static_cast<pthread_mutex_t *>(gate));
	return nullptr;
}

// The library starts its workers without looking at what pthread_create
// says, and then joins the ones that never started: it hangs or crashes
// when the memory or process limit leaves room for fewer. Start as many
// as it will run at once, and give it the number that did start. The
// limits hold for the whole run, and a probe costs a tenth of a flame:
// once is enough.
static int workers()
{
	static int started;
	if (started)
		return started;
	int want = flam3_count_nthreads(), n = 0, err = ENOMEM;
	auto t = static_cast<pthread_t *>(calloc(want, sizeof(pthread_t)));
	static pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
	pthread_mutex_lock(&gate);
	while (t && n < want &&
	       !(err = pthread_create(&t[n], nullptr, wait_at, &gate)))
		n++;
	pthread_mutex_unlock(&gate);
	for (int i = 0; i < n; i++)
		pthread_join(t[i], nullptr);
	free(t);
	if (n == 0)
		die("cannot start a worker thread", strerror(err));
	return started = n;
}

// What the flame's render and the preview set alike in a frame.
static void set_frame(flam3_frame *f, flam3_genome *g)
{
	f->pixel_aspect_ratio = 1.0;
	f->genomes = g;
	f->ngenomes = 1;
	f->verbose = 0;
	f->bits = 33;
	f->bytes_per_channel = 1;
	f->earlyclip = 0;
	f->time = 0.0;
	f->sub_batch_size = 10000;
}

// Some random genomes collapse onto a few points and render black: more
// samples or other framing do not help them, only another genome does. So
// each genome is first rendered small, and drawn again when that comes out
// dark or blown out. The figures are measured in docs/benchmarks.md.
constexpr int preview_w = 80, preview_h = 60, max_draws = 5;
constexpr double min_mean = 2.0, max_white = 0.05;

// A preview's mean luminance (0-255) and its share of white pixels.
struct look {
	double mean, white;
};

// The preview's noise has a fixed state rather than the frame's, which the
// clock seeds: then a genome always looks the same, and with seed set the
// same genome is shown in every run.
static look preview(const flam3_genome *g)
{
	static randctx noise;
	static bool seeded = false;
	if (!seeded) {
		memset(&noise, 0, sizeof noise);
		memcpy(noise.randrsl, "pocketflame preview", 19);
		irandinit(&noise, 1);
		seeded = true;
	}
	// The library only reads the genome, so a shallow copy can carry the
	// preview's size, framed as the flame will be at 320x240.
	flam3_genome p = *g;
	const double s = double(preview_w) / 320;
	p.width = preview_w;
	p.height = preview_h;
	p.pixels_per_unit *= s;
	p.estimator *= s;
	p.estimator_minimum *= s;
	p.sample_density = 1.0;
	p.ntemporal_samples = 1;

	flam3_frame f;
	memset(&f, 0, sizeof f);
	f.rc = noise;
	set_frame(&f, &p);
	f.nthreads = 1;
	static unsigned char px[preview_w * preview_h * 3];
	stat_struct stats;
	flam3_render(&f, px, flam3_field_both, 3, 0, &stats);

	double sum = 0;
	int white = 0;
	for (const unsigned char *c = px; c < px + sizeof px; c += 3) {
		sum += 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
		white += c[0] == 255 && c[1] == 255 && c[2] == 255;
	}
	constexpr int n = preview_w * preview_h;
	return {sum / n, double(white) / n};
}

// Draws genomes into g until one's preview passes, at most max_draws; when
// none does, g is the brightest of them.
static void draw_genome(flam3_genome *g)
{
	flam3_genome best;
	memset(&best, 0, sizeof best);
	double best_mean = -1;
	for (int i = 0; i < max_draws; i++) {
		flam3_random(g, const_cast<int *>(candidate_variations.data()),
			     candidate_variations.size(), 0, 0);
		look l = preview(g);
		if (l.mean >= min_mean && l.white <= max_white)
			break;
		if (l.mean > best_mean) {
			std::swap(*g, best); // flam3_random frees the other
			best_mean = l.mean;
		}
		if (i == max_draws - 1)
			std::swap(*g, best);
	}
	clear_cp(&best, flam3_defaults_on);
}

void render_random_flame()
{
	flam3_frame f;
	flam3_genome g;
	stat_struct stats;
	memset(&f, 0, sizeof f);
	memset(&g, 0, sizeof g); // flam3_random frees what the record holds

	seed(&f);

	SDL_BlitSurface(flame, nullptr, screen, nullptr);
	draw_empty_bar();
	SDL_Flip(screen);

	need_palettes();
	if (quit_asked())
		return;
	const int nthreads = workers(); // before a preview starts one
	draw_genome(&g);
	g.height = 240;
	g.width = 320;
	g.sample_density = 1.0;
	// A still has no motion blur, and the library starts and joins its
	// workers anew for every temporal sample: the genome's 1000 cost 40
	// times the render itself.
	g.ntemporal_samples = 1;

	set_frame(&f, &g);
	f.progress = draw_progress;
	f.progress_parameter = flame;
	f.nthreads = nthreads;
	eta0 = 0.0;

	if (flam3_render(&f, render->pixels, flam3_field_both, 4, 0, &stats))
		die("the library could not render the flame", nullptr);
	clear_cp(&g, flam3_defaults_on);
}
