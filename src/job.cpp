// The flame job: the library invents a random genome from the allowed
// variations and renders it at 320x240 into render, drawing the progress bar
// as it goes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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
// must still differ, so time and pid are not enough.
static unsigned fresh_seed()
{
	std::random_device rd;
	auto t = std::chrono::high_resolution_clock::now().time_since_epoch();
	return rd() ^ static_cast<unsigned>(t.count() * 2654435761u);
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
	if (why)
		die(no_palettes, (std::string(path) + " is " + why).c_str());
}

// What the library and libxml2 write about a bad palette file: lines of
// libxml2's, the whole file again when it is not XML, and a false "setting
// to all white". It goes to a pipe that drops what does not fit; this
// gives the first line that says what is wrong.
static std::string read_palettes()
{
	int p[2];
	if (pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0) {
		flam3_palette pal;
		flam3_get_palette(0, pal, 0.0);
		return "";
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
	char buf[4096];
	ssize_t n = read(p[0], buf, sizeof buf);
	close(p[0]);
	std::string said(buf, n > 0 ? n : 0);
	for (size_t at = 0, end; at < said.size(); at = end + 1) {
		end = said.find('\n', at);
		if (end == std::string::npos)
			end = said.size();
		std::string line = said.substr(at, end - at);
		if (line.empty() || !line.rfind("error parsing ", 0) ||
		    !line.rfind("error reading xml palette file", 0) ||
		    !line.rfind("warning: palette number", 0))
			continue;
		if (line.size() > 200)
			line = line.substr(0, 200) + "...";
		return line;
	}
	return "";
}

// The library reads its palettes on first use; when it cannot open the file
// it goes on with white flames, and a file with no palette in it makes it
// divide by zero. Read them here and stop instead.
static void need_palettes()
{
	if (npalettes > 0)
		return;
	check_palette_file();
	std::string said = read_palettes();
	if (quit_asked())
		return; // a signal broke off reading a pipe: no error
	if (!said.empty())
		fprintf(stderr, "%s\n", said.c_str());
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
// as it will run at once, and give it the number that did start.
static int workers()
{
	std::vector<pthread_t> t(flam3_count_nthreads());
	static pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
	size_t n = 0;
	int err = 0;
	pthread_mutex_lock(&gate);
	while (n < t.size() &&
	       !(err = pthread_create(&t[n], nullptr, wait_at, &gate)))
		n++;
	pthread_mutex_unlock(&gate);
	for (size_t i = 0; i < n; i++)
		pthread_join(t[i], nullptr);
	if (n == 0)
		die("cannot start a worker thread", strerror(err));
	return n;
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
	flam3_random(&g, const_cast<int *>(candidate_variations.data()),
		     candidate_variations.size(), 0, 0);
	g.height = 240;
	g.width = 320;
	g.sample_density = 1.0;
	// A still has no motion blur, and the library starts and joins its
	// workers anew for every temporal sample: the genome's 1000 cost 40
	// times the render itself.
	g.ntemporal_samples = 1;

	f.pixel_aspect_ratio = 1.0;
	f.genomes = &g;
	f.ngenomes = 1;
	f.verbose = 0;
	f.bits = 33;
	f.bytes_per_channel = 1;
	f.earlyclip = 0;
	f.time = 0.0;
	f.progress = draw_progress;
	f.progress_parameter = flame;
	f.sub_batch_size = 10000;
	f.nthreads = workers();
	eta0 = 0.0;

	if (flam3_render(&f, render->pixels, flam3_field_both, 4, 0, &stats))
		die("the library could not render the flame", nullptr);
	clear_cp(&g, flam3_defaults_on);
}
