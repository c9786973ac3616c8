// flamebench: times the viewer's flame job and the library render under it.
// The real program runs (its main(), as pocketflame_main), driven through
// link-time seams around the libraries: SDL_PollEvent hands it RETURN n times
// and then quits, a job starts where it seeds its frame (flam3_init_frame), and
// the seams around flam3_render, its progress hook and SDL_UpdateRect time and
// count what happens.
//
//   flamebench job N [opts]    N flames as the viewer makes them; beside
//                              each job render, the same frame rendered with
//                              a hook that does nothing (the floor)
//   flamebench sweep N K,K,... the floor for each worker count K ("job" is
//                              the job's own count), interleaved per genome
//   flamebench heap N          heap high-water during renders
//   flamebench print N FILE    the N genomes, for other renderers
//   flamebench launch CMD...   start-up stamps and idle CPU of a program
//                              built from stamp.cpp
//   flamebench first N         CPU time of the first flame, of its palette
//                              file, and of a later flame, one worker, in
//                              N processes of their own
// opts: --threads K (workers instead of the job's count), --no-floor, --rss
// (peak RSS after 10, 100, ... flames).
// Genome n is made with seed=n; isaac_seed is fixed unless already set.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <flam3.h>
}

#include "pocketflame.h"

int pocketflame_main(int, char **);

static double now()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the seams do and what they saw.
static int flames_left;       // RETURNs still to hand to the shell
static int flame_no;          // genome of the job in progress (1, 2, ...)
static bool capture_only;     // keep the frame, render nothing
static bool floor_too = true; // also render each frame with a no-op hook
static int want_threads;      // 0: the job's own count
static bool watch_heap;
static std::vector<flam3_frame> frames; // as the job handed them over
static std::vector<flam3_genome> genomes;

static double job_start, floor_time;
static bool floor_later; // the floor of this flame is still to render
static flam3_frame later_frame;
static flam3_genome later_genome;
static std::vector<double> job_s, floor_s, hook_s, calls, draws, de, heap_mb;
static double hook_time;
static long hook_calls, hook_draws, de_draws, updates;
static bool estimated; // the library gave a time estimate (a red bar)
static int with_estimate;
static size_t heap_base, heap_peak;
static bool rss_report;
static bool rendering, handed; // a job runs; its RETURN has been handed
static char driver[32] = "?";  // read while the shell has the display open
static int seed_base;          // genome n is made with seed_base + n
// CPU time of the process at each job's start, at its palette file's end
// (the job asks for the workers next) and at its end.
static bool cpu_marks;
static std::vector<double> cpu_start, cpu_read, cpu_palettes, cpu_done;

static double cpu_now()
{
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

static size_t heap_now()
{
	struct mallinfo2 m = mallinfo2();
	return m.uordblks + m.hblkhd;
}

static int noop_hook(void *, double, int, double)
{
	return 0;
}

static long peak_rss_kb()
{
	struct rusage u;
	getrusage(RUSAGE_SELF, &u);
	return u.ru_maxrss;
}

extern "C" {
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
int __real_flam3_count_nthreads(void);
void __real_SDL_UpdateRect(SDL_Surface *, Sint32, Sint32, Uint32, Uint32);
void __real_flam3_init_frame(flam3_frame *);
int __real_SDL_PollEvent(SDL_Event *);

// A frame with its own copy of the genome, to render again later.
static void keep(flam3_frame *f)
{
	flam3_genome g;
	memset(&g, 0, sizeof g);
	flam3_copy(&g, f->genomes);
	genomes.push_back(g);
	frames.push_back(*f);
}

static double render_floor(flam3_frame f, flam3_genome g, int threads)
{
	static std::vector<unsigned char> out(320 * 240 * 4);
	stat_struct st;
	f.genomes = &g;
	f.progress = noop_hook;
	f.progress_parameter = nullptr;
	if (threads)
		f.nthreads = threads;
	double t = now();
	__real_flam3_render(&f, out.data(), flam3_field_both, 4, 0, &st);
	return now() - t;
}

// The job's progress hook, timed.
static int (*job_hook)(void *, double, int, double);
static int timed_hook(void *p, double fraction, int stage, double eta)
{
	long before = updates;
	double t = now();
	int r = job_hook(p, fraction, stage, eta);
	hook_time += now() - t;
	hook_calls++;
	hook_draws += updates != before;
	de_draws += updates != before && stage != 0;
	estimated = estimated || (stage == 0 && eta > 0);
	if (watch_heap)
		heap_peak = std::max(heap_peak, heap_now());
	return r;
}

int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	// The job's preview of a genome (its hook has no background): part
	// of the job.
	if (!f->progress_parameter)
		return __real_flam3_render(f, out, field, nchan, transp, stats);
	if (capture_only) {
		keep(f);
		rendering = handed = false;
		return 0;
	}
	// The render that follows another starts its workers on cores still
	// awake from the first: odd flames take the floor first, even ones
	// after the job, so that this favours neither side.
	floor_time = 0;
	floor_later = false;
	if (floor_too && flame_no % 2)
		floor_time = render_floor(*f, f->genomes[0], 0);
	else if (floor_too) {
		clear_cp(&later_genome, flam3_defaults_on);
		flam3_copy(&later_genome, f->genomes);
		later_frame = *f;
		floor_later = true;
	}
	hook_time = 0;
	hook_calls = hook_draws = de_draws = 0;
	estimated = false;
	heap_base = heap_peak = heap_now();
	job_hook = f->progress;
	f->progress = timed_hook;
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	f->progress = job_hook;
	rendering = false; // the job only shows the flame now
	handed = false;
	return r;
}

// The program reads the palettes once, before its first flame
// (need_palettes(), a C++ name: the seam is around its mangled one).
void __real__Z13need_palettesv();
void __wrap__Z13need_palettesv()
{
	if (cpu_marks)
		cpu_read.push_back(cpu_now());
	__real__Z13need_palettesv();
	if (cpu_marks)
		cpu_palettes.push_back(cpu_now());
}

int __wrap_flam3_count_nthreads(void)
{
	return want_threads ? want_threads : __real_flam3_count_nthreads();
}

void __wrap_SDL_UpdateRect(SDL_Surface *s, Sint32 x, Sint32 y, Uint32 w,
			   Uint32 h)
{
	updates++;
	__real_SDL_UpdateRect(s, x, y, w, h);
}

static void flame_done()
{
	if (cpu_marks)
		cpu_done.push_back(cpu_now());
	if (capture_only)
		return;
	double t = now() - job_start - floor_time;
	if (floor_later)
		floor_time = render_floor(later_frame, later_genome, 0);
	floor_later = false;
	job_s.push_back(t);
	floor_s.push_back(floor_time);
	hook_s.push_back(hook_time);
	calls.push_back(hook_calls);
	draws.push_back(hook_draws);
	de.push_back(de_draws);
	with_estimate += estimated;
	heap_mb.push_back((heap_peak - heap_base) / 1048576.0);
	int n = job_s.size();
	if (rss_report && (n == 10 || n % 100 == 0 || flames_left == 0))
		printf("rss after %d flames: %ld KiB peak\n", n, peak_rss_kb());
}

// A job starts by seeding its frame: the flame before it has been shown.
void __wrap_flam3_init_frame(flam3_frame *f)
{
	if (flame_no > 0)
		flame_done();
	else
		SDL_VideoDriverName(driver, sizeof driver);
	flame_no++;
	std::string s = std::to_string(seed_base + flame_no);
	setenv("seed", s.c_str(), 1);
	if (cpu_marks)
		cpu_start.push_back(cpu_now());
	job_start = now();
	rendering = true;
	__real_flam3_init_frame(f);
}

// The shell shows flame 1 by itself, then takes events between flames: one
// RETURN after each flame but the last, then the window's close. While a
// render runs, the hook takes in what SDL really has.
int __wrap_SDL_PollEvent(SDL_Event *e)
{
	if (rendering)
		return __real_SDL_PollEvent(e);
	if (handed)
		return 0;
	handed = true;
	memset(e, 0, sizeof *e);
	if (--flames_left > 0) {
		e->type = SDL_KEYDOWN;
		e->key.keysym.sym = SDLK_RETURN;
	} else {
		flame_done();
		e->type = SDL_QUIT;
	}
	return 1;
}
}

struct stats {
	double med, q1, q3, lo, hi;
};

static double quantile(std::vector<double> v, double q)
{
	std::sort(v.begin(), v.end());
	double i = q * (v.size() - 1);
	size_t a = floor(i), b = ceil(i);
	return v[a] + (v[b] - v[a]) * (i - a);
}

static stats stats_of(const std::vector<double> &v)
{
	return {quantile(v, 0.5), quantile(v, 0.25), quantile(v, 0.75),
		*std::min_element(v.begin(), v.end()),
		*std::max_element(v.begin(), v.end())};
}

// One result line: name, count, median, quartiles, extremes.
static void row(const char *name, const std::vector<double> &v)
{
	if (v.empty())
		return;
	stats s = stats_of(v);
	printf("row %-24s n=%zu med=%.6g q1=%.6g q3=%.6g min=%.6g max=%.6g\n",
	       name, v.size(), s.med, s.q1, s.q3, s.lo, s.hi);
}

static std::vector<double> ratio(const std::vector<double> &a,
				 const std::vector<double> &b)
{
	std::vector<double> r;
	for (size_t i = 0; i < a.size() && i < b.size(); i++)
		r.push_back(a[i] / b[i]);
	return r;
}

static void fail(const char *what)
{
	fprintf(stderr, "flamebench: %s\n", what);
	exit(2);
}

// Runs the program for n flames; with capture, only the genomes are made.
static void drive(int n, bool capture)
{
	capture_only = capture;
	flames_left = n;
	flame_no = 0;
	char name[] = "pocketflame", *argv[] = {name, nullptr};
	if (pocketflame_main(1, argv) != 0)
		fail("the program failed");
	capture_only = false;
}

static void print_backend()
{
	const SDL_version *v = SDL_Linked_Version();
	printf("backend SDL %d.%d.%d driver %s workers %d\n", v->major,
	       v->minor, v->patch, driver, __wrap_flam3_count_nthreads());
}

static void job(int n)
{
	watch_heap = false;
	drive(n, false);
	print_backend();
	row("job_s", job_s);
	if (floor_too) {
		row("floor_s", floor_s);
		row("job/floor", ratio(job_s, floor_s));
		std::vector<double> d;
		for (size_t i = 0; i < job_s.size(); i++)
			d.push_back(job_s[i] - floor_s[i]);
		row("job-floor_s", d);
	}
	row("hook_s", hook_s);
	row("hook_share", ratio(hook_s, job_s));
	row("hook_calls", calls);
	row("hook_draws", draws);
	printf("estimates in %d of %zu flames\n", with_estimate, job_s.size());
	row("hook_draws_stage1", de);
}

// Worker counts, each a number or "job", the job's own count.
static std::vector<int> counts_of(const char *list)
{
	std::vector<int> v;
	for (const char *p = list; *p;) {
		const char *e = strchr(p, ',');
		std::string k(p, e ? e : p + strlen(p));
		v.push_back(k == "job" ? __real_flam3_count_nthreads()
				       : atoi(k.c_str()));
		if (v.back() < 1)
			fail("sweep entries are worker counts or job");
		p = e ? e + 1 : p + k.size();
	}
	return v;
}

// Every count renders genome 1, then every count genome 2, ...: drift in
// the machine's speed falls on all counts alike.
static void sweep(int n, const char *list)
{
	std::vector<int> k = counts_of(list);
	drive(n, true);
	std::vector<std::vector<double>> t(k.size());
	for (size_t g = 0; g < frames.size(); g++)
		for (size_t i = 0; i < k.size(); i++)
			t[i].push_back(
				render_floor(frames[g], genomes[g], k[i]));
	auto name = [&](size_t i) { return "w" + std::to_string(k[i]); };
	for (size_t i = 0; i < k.size(); i++)
		row(("floor_" + name(i)).c_str(), t[i]);
	// Each count against the first.
	for (size_t i = 1; i < k.size(); i++)
		row((name(i) + ":" + name(0)).c_str(), ratio(t[i], t[0]));
}

// Each in a process of its own, which has read no palettes yet: genomes
// 2i+1 (first) and 2i+2 (later).
static void first(int n)
{
	std::vector<double> pal, flame, later;
	for (int i = 0; i < n; i++) {
		int p[2];
		if (pipe(p))
			fail("no pipe");
		fflush(stdout);
		pid_t pid = fork();
		if (pid == 0) {
			close(p[0]);
			seed_base = 2 * i;
			want_threads = 1;
			floor_too = false;
			cpu_marks = true;
			drive(2, false);
			double v[3] = {cpu_palettes.at(0) - cpu_read.at(0),
				       cpu_done.at(0) - cpu_read.at(0),
				       cpu_done.at(1) - cpu_start.at(1)};
			_exit(write(p[1], v, sizeof v) == sizeof v ? 0 : 1);
		}
		close(p[1]);
		double v[3];
		bool got = read(p[0], v, sizeof v) == sizeof v;
		close(p[0]);
		int status;
		waitpid(pid, &status, 0);
		if (!got)
			fail("a process of the first flame failed");
		pal.push_back(v[0]);
		flame.push_back(v[1]);
		later.push_back(v[2]);
	}
	row("palettes_cpu_s", pal);
	row("first_cpu_s", flame);
	row("later_cpu_s", later);
}

static void heap(int n)
{
	watch_heap = true;
	floor_too = false;
	drive(n, false);
	row("heap_in_render_mb", heap_mb);
	printf("rss after %d flames: %ld KiB peak\n", n, peak_rss_kb());
}

static void print_genomes(int n, const char *file)
{
	drive(n, true);
	FILE *f = fopen(file, "w");
	if (!f)
		fail("cannot write the genome file");
	fprintf(f, "<flames>\n");
	for (auto &g : genomes)
		flam3_print(f, &g, nullptr, 0);
	fprintf(f, "</flames>\n");
	if (fclose(f))
		fail("cannot write the genome file");
}

static double cpu_s(pid_t pid)
{
	std::string p = "/proc/" + std::to_string(pid) + "/stat";
	FILE *f = fopen(p.c_str(), "r");
	if (!f)
		return -1;
	char buf[1024];
	size_t n = fread(buf, 1, sizeof buf - 1, f);
	fclose(f);
	buf[n] = 0;
	char *s = strrchr(buf, ')'); // the name may hold spaces
	unsigned long ut = 0, st = 0;
	if (!s || sscanf(s + 2,
			 "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u "
			 "%lu %lu",
			 &ut, &st) != 2)
		return -1;
	return (ut + st) / (double)sysconf(_SC_CLK_TCK);
}

// CPU seconds of the main thread, in nanoseconds.
static double main_thread_cpu_s(pid_t pid)
{
	std::string p = "/proc/" + std::to_string(pid) + "/schedstat";
	FILE *f = fopen(p.c_str(), "r");
	unsigned long long ns = 0;
	if (!f || fscanf(f, "%llu", &ns) != 1)
		ns = 0;
	if (f)
		fclose(f);
	return ns / 1e9;
}

// Starts argv, reads its "stamp title|flame SECONDS" lines (CLOCK_MONOTONIC,
// taken as the flip that shows them returns), then measures its CPU for
// idle seconds while the first flame stands on the screen.
static void launch(char **argv, double idle)
{
	int fd[2];
	if (pipe(fd))
		fail("no pipe");
	double t0 = now();
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fd[1], 2);
		close(fd[0]);
		execvp(argv[0], argv);
		_exit(127);
	}
	close(fd[1]);
	FILE *in = fdopen(fd[0], "r");
	char line[256];
	double title = -1, shown = -1;
	while (fgets(line, sizeof line, in)) {
		double t;
		if (sscanf(line, "stamp title %lf", &t) == 1)
			title = t - t0;
		else if (sscanf(line, "stamp flame %lf", &t) == 1) {
			shown = t - t0;
			break;
		} else
			fputs(line, stderr); // the program's own messages
	}
	if (title < 0 || shown < 0) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		fail("the program ended before it showed a flame");
	}
	printf("launch title_s=%.4f flame_s=%.4f\n", title, shown);
	if (idle > 0) {
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		double c0 = cpu_s(pid), m0 = main_thread_cpu_s(pid), w0 = now();
		std::this_thread::sleep_for(
			std::chrono::duration<double>(idle));
		double c1 = cpu_s(pid), m1 = main_thread_cpu_s(pid), w1 = now();
		printf("idle cpu_s_per_s=%.5f main_thread_cpu_s_per_s=%.6f "
		       "over %.2f s\n",
		       (c1 - c0) / (w1 - w0), (m1 - m0) / (w1 - w0), w1 - w0);
	}
	kill(pid, SIGTERM);
	int status;
	waitpid(pid, &status, 0);
	fclose(in);
}

int main(int argc, char **argv)
{
	if (argc < 3)
		fail("usage: flamebench job|sweep|heap|print|launch|first N "
		     "...");
	std::string mode = argv[1];
	if (mode == "launch") {
		double idle = 0;
		int i = 2;
		if (!strcmp(argv[i], "--idle") && argc > 4) {
			idle = atof(argv[i + 1]);
			i += 2;
		}
		launch(argv + i, idle);
		return 0;
	}
	int n = atoi(argv[2]);
	if (n < 1)
		fail("N must be a number >= 1");
	setenv("isaac_seed", "pocketflame-bench", 0);
	const char *arg = nullptr;
	for (int i = 3; i < argc; i++) {
		if (!strcmp(argv[i], "--threads") && i + 1 < argc)
			want_threads = atoi(argv[++i]);
		else if (!strcmp(argv[i], "--no-floor"))
			floor_too = false;
		else if (!strcmp(argv[i], "--rss"))
			rss_report = true;
		else
			arg = argv[i];
	}
	if (mode == "job")
		job(n);
	else if (mode == "sweep" && arg)
		sweep(n, arg);
	else if (mode == "heap")
		heap(n);
	else if (mode == "first")
		first(n);
	else if (mode == "print" && arg)
		print_genomes(n, arg);
	else
		fail("unknown mode or missing argument");
	return 0;
}
