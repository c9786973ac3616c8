// previewbench: how the job's preview tells dark genomes from good ones,
// and what it costs. Everything runs the program's own code: the job
// (render_random_flame), the preview and its rule (preview, passes,
// draw_genome), with other rules made from the_rule. Link-time seams
// around flam3_random and flam3_render hand the job genomes of our choice
// and time or skip its renders.
//
//   previewbench rule                 the job's rule: W H DRAWS MEAN WHITE
//   previewbench collect FROM TO K    for each seed FROM..TO: the first K
//                                     genomes the job's generator gives,
//                                     each rendered by the job and looked
//                                     at by every preview size; which one
//                                     draw_genome picks under each rule; and
//                                     what the real job shows
//   previewbench report FILE...       tables from collect's lines
//   previewbench cost N               time per preview and per render over
//                                     seeds 1..N, side by side in this process
//   previewbench sheet FROM TO N DIR  the N seeds whose flames took the most
//                                     draws: every genome drawn, at 320x240
//                                     (DIR/SEED-DRAW.ppm)
//
// Genome n of seed s is the n-th one the job draws with seed=s; the job's
// renders here use isaac_seed=pocketflame-bench and one worker, so every
// figure repeats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pocketflame.h"

static double now()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void fail(const char *what)
{
	fprintf(stderr, "previewbench: %s\n", what);
	exit(2);
}

// The preview sizes tried, framed as the job frames them.
const int sizes[][2] = {{40, 30}, {80, 60}, {160, 120}};
constexpr int nsizes = 3;

// The rules compared: each size with several thresholds, then the job's
// rule with other caps on draws.
struct named_rule {
	std::string label;
	preview_rule r;
	bool cap; // a row of the caps table
};
static std::vector<named_rule> rules(int k)
{
	std::vector<named_rule> v;
	for (auto &s : sizes)
		for (double m : {1.0, 1.4, 2.0, 2.5}) {
			preview_rule r = the_rule;
			r.w = s[0], r.h = s[1], r.min_mean = m;
			char b[64];
			snprintf(b, sizeof b, "%d×%d; mean < %.2g", r.w, r.h,
				 m);
			v.push_back({b, r, false});
		}
	for (int c : {2, 3, 4, 5, 8})
		if (c <= k) {
			preview_rule r = the_rule;
			r.draws = c;
			v.push_back({std::to_string(c), r, true});
		}
	return v;
}

// The flame as the user sees it. Luminance 0.299 R + 0.587 G + 0.114 B.
struct pic {
	double mean; // mean luminance, 0-255
	double lit;  // share of pixels with luminance >= 16
};
static bool dark(const pic &p)
{
	return p.mean < 1.0;
}
static bool empty(const pic &p)
{
	return p.lit < 0.01;
}

static pic measure(SDL_Surface *s)
{
	pic p{};
	const int n = s->w * s->h;
	auto px = static_cast<const unsigned char *>(s->pixels);
	for (int i = 0; i < n; i++, px += 4) {
		double y = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
		p.mean += y / n;
		p.lit += (y >= 16) / double(n);
	}
	return p;
}

// The seams. With pool filling, the job's first flam3_random draws k
// genomes from the library; while handing, each flam3_random gives the
// next of the pool; with held set, every one gives that genome. The job's
// own render is skipped, or run with its hook replaced by one that does
// nothing, one worker unless threads says otherwise, and timed. Previews
// always run, timed too.
extern "C" {
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
void __real_flam3_random(flam3_genome *, int *, int, int, int);
}

static std::vector<flam3_genome> pool;
static int fill;   // genomes to draw into the pool at the job's first draw
static int handed; // genomes handed out (or drawn) so far
static bool handing;
static const flam3_genome *held;
static bool skip_render = true;
static int threads = 1;
static double render_s, preview_s;
static flam3_genome shown; // the genome of the job's last render

static int no_hook(void *, double, int, double)
{
	return 0;
}

extern "C" {
void __wrap_flam3_random(flam3_genome *g, int *ivars, int n, int sym, int nx)
{
	handed++;
	for (; fill > 0; fill--) {
		flam3_genome d;
		memset(&d, 0, sizeof d);
		__real_flam3_random(&d, ivars, n, sym, nx);
		pool.push_back(d);
	}
	const flam3_genome *give = held;
	if (!give && handing) {
		if (handed > int(pool.size()))
			fail("the job drew more genomes than the pool holds");
		give = &pool[handed - 1];
	}
	if (!give)
		return __real_flam3_random(g, ivars, n, sym, nx);
	clear_cp(g, flam3_defaults_on);
	flam3_copy(g, const_cast<flam3_genome *>(give)); // only read
}

int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	const bool job = f->progress == draw_progress;
	if (job) {
		clear_cp(&shown, flam3_defaults_on);
		flam3_copy(&shown, f->genomes);
		if (skip_render)
			return 0;
		f->progress = no_hook;
		f->nthreads = threads;
	}
	double t = now();
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	(job ? render_s : preview_s) += now() - t;
	return r;
}
}

static void clear_pool()
{
	for (auto &d : pool)
		clear_cp(&d, flam3_defaults_on);
	pool.clear();
}

// Runs the job for a seed; with k, its first k genomes fill the pool and
// the job picks from them. Gives the genomes it drew.
static int job(int seed, int k = 0)
{
	setenv("seed", std::to_string(seed).c_str(), 1);
	if (k) {
		clear_pool();
		fill = k;
	}
	handing = k;
	handed = 0;
	preview_s = 0;
	render_random_flame();
	handing = false;
	return handed;
}

// The job's render of g, as it shows it.
static pic full(const flam3_genome *g, int workers = 1, double *secs = nullptr)
{
	held = g;
	skip_render = false;
	threads = workers;
	render_s = 0;
	render_random_flame();
	held = nullptr;
	skip_render = true;
	if (secs)
		*secs = render_s;
	return measure(render);
}

static int pool_index(const flam3_genome *g)
{
	for (size_t i = 0; i < pool.size(); i++) {
		const flam3_genome *p = &pool[i];
		bool same = p->num_xforms == g->num_xforms &&
			    p->palette_index == g->palette_index;
		for (int x = 0; same && x < g->num_xforms; x++)
			same = !memcmp(p->xform[x].c, g->xform[x].c,
				       sizeof p->xform[x].c);
		if (same)
			return i + 1;
	}
	return 0;
}

// Lines: "d SEED DRAW MEAN LIT" and a preview's MEAN WHITE for each size;
// "r SEED RULE TRIES CHOSEN" for each rule; "j SEED DRAWS SHOWN" for the
// real job. DRAW, CHOSEN and SHOWN count from 1 in the pool.
static void collect(int from, int to, int k)
{
	const auto rs = rules(k);
	for (int seed = from; seed <= to; seed++) {
		job(seed, k);
		for (int d = 0; d < k; d++) {
			pic p = full(&pool[d]);
			printf("d %d %d %.5f %.5f", seed, d + 1, p.mean, p.lit);
			for (auto &s : sizes) {
				look l = preview(&pool[d], s[0], s[1]);
				printf(" %.5f %.5f", l.mean, l.white);
			}
			printf("\n");
		}
		for (size_t i = 0; i < rs.size(); i++) {
			flam3_genome g;
			memset(&g, 0, sizeof g);
			handing = true;
			handed = 0;
			draw_genome(&g, rs[i].r);
			handing = false;
			printf("r %d %zu %d %d\n", seed, i, handed,
			       pool_index(&g));
			clear_cp(&g, flam3_defaults_on);
		}
		int draws = job(seed);
		printf("j %d %d %d\n", seed, draws, pool_index(&shown));
		fflush(stdout);
	}
}

// collect's lines, read back.
struct draw_row {
	pic full;
	look at[nsizes];
};
struct seed_row {
	std::vector<draw_row> d;
	std::map<int, std::pair<int, int>> by_rule; // tries, chosen
	int draws = 0, shown = 0;
};

static std::map<int, seed_row> read_rows(int argc, char **argv)
{
	std::map<int, seed_row> rows;
	for (int i = 0; i < argc; i++) {
		FILE *f = fopen(argv[i], "r");
		if (!f)
			fail("cannot read a collect file");
		char line[1024];
		while (fgets(line, sizeof line, f)) {
			char kind;
			int seed, a, b, c;
			draw_row d;
			auto &m = d.at;
			if (sscanf(line,
				   "d %d %d %lf %lf %lf %lf %lf %lf %lf %lf",
				   &seed, &a, &d.full.mean, &d.full.lit,
				   &m[0].mean, &m[0].white, &m[1].mean,
				   &m[1].white, &m[2].mean, &m[2].white) == 10)
				rows[seed].d.push_back(d);
			else if (sscanf(line, "r %d %d %d %d", &seed, &a, &b,
					&c) == 4)
				rows[seed].by_rule[a] = {b, c};
			else if (sscanf(line, "%c %d %d %d", &kind, &seed, &a,
					&b) == 4 &&
				 kind == 'j')
				rows[seed].draws = a, rows[seed].shown = b;
		}
		fclose(f);
	}
	return rows;
}

static int size_of(const preview_rule &r)
{
	for (int i = 0; i < nsizes; i++)
		if (sizes[i][0] == r.w)
			return i;
	fail("a rule of a size not looked at");
	return 0;
}

static std::string pct(int a, int n)
{
	char b[32];
	snprintf(b, sizeof b, "%.1f%% (%d)", n ? 100.0 * a / n : 0.0, a);
	return b;
}

struct span {
	int lo, hi;
	std::string name() const
	{
		return std::to_string(lo) + "–" + std::to_string(hi);
	}
};

// Classifier figures of one rule on the first genomes of a span of seeds.
static void classify_row(const named_rule &nr,
			 const std::map<int, seed_row> &rows, const span &sp)
{
	int rej = 0, tp = 0, nd = 0, bad = 0, badhit = 0, fine = 0, bright = 0;
	const int at = size_of(nr.r);
	for (auto &[seed, s] : rows) {
		if (seed < sp.lo || seed > sp.hi)
			continue;
		const draw_row &d = s.d[0];
		bool x = !passes(d.at[at], nr.r), k = dark(d.full),
		     b = k || empty(d.full);
		rej += x;
		nd += k;
		tp += x && k;
		bad += b;
		badhit += x && b;
		fine += x && !b;
		bright += x && d.full.mean >= 2;
	}
	auto share = [](int a, int n) { return n ? 100.0 * a / n : 0.0; };
	printf("| %s | %s | %d | %.0f%% / %.0f%% | %.0f%% / %.0f%% | %d | %d "
	       "|\n",
	       nr.label.c_str(), sp.name().c_str(), rej, share(tp, rej),
	       share(tp, nd), share(badhit, rej), share(badhit, bad), fine,
	       bright);
}

// What the viewer shows for a span of seeds under rule i (-1: no preview,
// the first genome).
static void outcome_row(const std::string &label, int i,
			const std::vector<named_rule> &rs,
			const std::map<int, seed_row> &rows, const span &sp)
{
	int n = 0, dk = 0, em = 0, dim = 0, tries = 0, none = 0;
	for (auto &[seed, s] : rows) {
		if (seed < sp.lo || seed > sp.hi)
			continue;
		auto [t, chosen] = i < 0 ? std::pair{1, 1} : s.by_rule.at(i);
		if (chosen < 1)
			fail("draw_genome chose a genome outside the pool");
		const draw_row &d = s.d[chosen - 1];
		n++;
		dk += dark(d.full);
		em += empty(d.full);
		dim += d.full.mean < 2;
		tries += t;
		none += i >= 0 && !passes(d.at[size_of(rs[i].r)], rs[i].r);
	}
	printf("| %s | %s | %s | %s | %s | %.3f | %s |\n", label.c_str(),
	       sp.name().c_str(), pct(dk, n).c_str(), pct(em, n).c_str(),
	       pct(dim, n).c_str(), double(tries) / n,
	       i < 0 ? "–" : std::to_string(none).c_str());
}

static void report(int argc, char **argv)
{
	auto rows = read_rows(argc, argv);
	if (rows.empty())
		fail("no rows");
	const int k = rows.begin()->second.d.size();
	const auto rs = rules(k);
	for (auto &[seed, s] : rows)
		if (int(s.d.size()) != k || s.by_rule.size() != rs.size() ||
		    !s.draws)
			fail("a seed's lines are missing");
	int lo = rows.begin()->first, hi = rows.rbegin()->first;
	int mid = lo + (hi - lo) / 2;
	const span spans[] = {{lo, mid}, {mid + 1, hi}};
	const char *outcome_head =
		"| seeds | dark | nearly empty | mean < 2 | draws per flame | "
		"none passed |\n| --- | --- | --- | --- | --- | --- | --- |\n";

	printf("#### Each rule on the first genome of every seed\n\n"
	       "| preview; reject when | seeds | rejected | precision / "
	       "recall, dark | precision / recall, dark or nearly empty | "
	       "rejected, neither | rejected, mean ≥ 2 |\n"
	       "| --- | --- | --- | --- | --- | --- | --- |\n");
	for (auto &nr : rs)
		for (auto &sp : spans)
			if (!nr.cap)
				classify_row(nr, rows, sp);

	printf("\n#### What the viewer would show: each rule, at most %d "
	       "draws\n\n| preview; reject when %s",
	       the_rule.draws, outcome_head);
	for (auto &sp : spans)
		outcome_row("no preview", -1, rs, rows, sp);
	for (size_t i = 0; i < rs.size(); i++)
		for (auto &sp : spans)
			if (!rs[i].cap)
				outcome_row(rs[i].label, i, rs, rows, sp);

	printf("\n#### The job's rule (%d×%d; mean < %.2g or white > %.0f%%) "
	       "with other caps on draws\n\n| draws at most %s",
	       the_rule.w, the_rule.h, the_rule.min_mean,
	       the_rule.max_white * 100, outcome_head);
	int job_rule = -1;
	for (size_t i = 0; i < rs.size(); i++) {
		if (!rs[i].cap)
			continue;
		if (rs[i].r.draws == the_rule.draws)
			job_rule = i;
		for (auto &sp : spans)
			outcome_row(rs[i].label, i, rs, rows, sp);
	}
	if (job_rule < 0)
		fail("collect with at least as many genomes as the job draws");

	preview_rule white_only = the_rule;
	white_only.min_mean = 0;
	int blown = 0, previews = 0;
	for (auto &[seed, s] : rows)
		for (auto &d : s.d)
			for (auto &l : d.at) {
				previews++;
				blown += !passes(l, white_only);
			}
	printf("\nPreviews with more than %.0f%% white pixels: %d of %d "
	       "(all %d genomes of every seed, every size).\n",
	       the_rule.max_white * 100, blown, previews, k);

	printf("\n#### The job as built: the first genome (before) and the "
	       "one shown (after)\n\n"
	       "| seeds | dark before | dark after | nearly empty before | "
	       "nearly empty after | draws per flame | flames with 1, 2, 3, "
	       "4, 5+ draws | as draw_genome chose from the pool |\n"
	       "| --- | --- | --- | --- | --- | --- | --- | --- |\n");
	for (auto &sp : spans) {
		int n = 0, db = 0, da = 0, eb = 0, ea = 0, tries = 0, agree = 0;
		int hist[5] = {};
		for (auto &[seed, s] : rows) {
			if (seed < sp.lo || seed > sp.hi)
				continue;
			if (s.shown < 1)
				fail("the job showed a genome outside the "
				     "pool");
			const pic &before = s.d[0].full,
				  &after = s.d[s.shown - 1].full;
			n++;
			db += dark(before);
			eb += empty(before);
			da += dark(after);
			ea += empty(after);
			tries += s.draws;
			hist[std::min(s.draws, 5) - 1]++;
			agree += s.by_rule.at(job_rule) ==
				 std::pair{s.draws, s.shown};
		}
		printf("| %s | %s | %s | %s | %s | %.3f | %d, %d, %d, %d, %d "
		       "| %d of %d |\n",
		       sp.name().c_str(), pct(db, n).c_str(),
		       pct(da, n).c_str(), pct(eb, n).c_str(),
		       pct(ea, n).c_str(), double(tries) / n, hist[0], hist[1],
		       hist[2], hist[3], hist[4], agree, n);
	}
}

static double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Per seed, side by side: each preview size on the first genome, its
// 320x240 render with 1 worker and with the job's workers, then the real
// job's previews of that seed (all its draws) against the render of the
// genome it shows. Medians in ms.
static void cost(int n)
{
	std::vector<std::vector<double>> c(nsizes);
	std::vector<double> one, job_w, per_flame, ratio, ratio1;
	const int w = workers();
	for (int seed = 1; seed <= n; seed++) {
		job(seed, the_rule.draws);
		for (int i = 0; i < nsizes; i++) {
			double t = now();
			preview(&pool[0], sizes[i][0], sizes[i][1]);
			c[i].push_back(now() - t);
		}
		double t1, tj;
		full(&pool[0], 1, &t1);
		full(&pool[0], w, &tj);
		one.push_back(t1);
		job_w.push_back(tj);

		job(seed);
		double p = preview_s;
		flam3_genome s;
		memset(&s, 0, sizeof s);
		flam3_copy(&s, &shown);
		full(&s, w, &tj);
		full(&s, 1, &t1);
		clear_cp(&s, flam3_defaults_on);
		per_flame.push_back(p);
		ratio.push_back(p / tj);
		ratio1.push_back(p / t1);
	}
	double sum = 0;
	for (double x : per_flame)
		sum += x;
	printf("| | ms, median of %d |\n| --- | --- |\n", n);
	for (int i = 0; i < nsizes; i++)
		printf("| one %d×%d preview | %.2f |\n", sizes[i][0],
		       sizes[i][1], 1000 * median(c[i]));
	printf("| the 320×240 render, 1 worker | %.2f |\n"
	       "| the 320×240 render, the job's %d workers | %.2f |\n"
	       "| the job's previews of one flame (all its draws) | %.2f "
	       "(mean %.2f) |\n"
	       "| previews ÷ the render, per flame, the job's workers | %.3f "
	       "|\n"
	       "| previews ÷ the render, per flame, 1 worker | %.3f |\n",
	       1000 * median(one), w, 1000 * median(job_w),
	       1000 * median(per_flame), 1000 * sum / n, median(ratio),
	       median(ratio1));
}

static void write_ppm(const std::string &file, SDL_Surface *s)
{
	FILE *f = fopen(file.c_str(), "wb");
	if (!f)
		fail("cannot write a picture");
	fprintf(f, "P6\n%d %d\n255\n", s->w, s->h);
	auto px = static_cast<const unsigned char *>(s->pixels);
	for (int i = 0; i < s->w * s->h; i++)
		fwrite(px + 4 * i, 1, 3, f);
	if (fclose(f))
		fail("cannot write a picture");
}

// The n seeds from..to whose flames took the most draws (the lower seed
// first among equals): every genome drawn, at 320x240, as DIR/SEED-DRAW.ppm.
// Prints "SEED DRAWS SHOWN" for each (SHOWN: the draw the job shows).
static void sheet(int from, int to, int n, const char *dir)
{
	std::vector<std::pair<int, int>> by; // (-draws, seed)
	for (int seed = from; seed <= to; seed++)
		by.push_back({-job(seed), seed});
	std::sort(by.begin(), by.end());
	by.resize(std::min<size_t>(n, by.size()));
	for (auto &[minus, seed] : by) {
		int draws = job(seed, -minus);
		int which = pool_index(&shown);
		for (int d = 0; d < draws; d++) {
			full(&pool[d]);
			write_ppm(std::string(dir) + "/" +
					  std::to_string(seed) + "-" +
					  std::to_string(d + 1) + ".ppm",
				  render);
		}
		printf("%d %d %d\n", seed, draws, which);
	}
}

int main(int argc, char **argv)
{
	std::string mode = argc > 1 ? argv[1] : "";
	if (mode == "rule") {
		printf("%d %d %d %g %g\n", the_rule.w, the_rule.h,
		       the_rule.draws, the_rule.min_mean, the_rule.max_white);
		return 0;
	}
	if (mode == "report" && argc > 2) {
		report(argc - 2, argv + 2);
		return 0;
	}
	setenv("SDL_VIDEODRIVER", "dummy", 0);
	setenv("isaac_seed", "pocketflame-bench", 1);
	if (SDL_Init(SDL_INIT_VIDEO) < 0)
		fail("cannot start SDL");
	set_mode();
	flame = SDL_CreateRGBSurface(0, 320, 240, 32, 0x00FF0000, 0x0000FF00,
				     0x000000FF, 0);
	if (!flame)
		fail("cannot make the surfaces");
	need_palettes();
	memset(&shown, 0, sizeof shown);
	if (mode == "collect" && argc == 5)
		collect(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
	else if (mode == "cost" && argc == 3)
		cost(atoi(argv[2]));
	else if (mode == "sheet" && argc == 6)
		sheet(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argv[5]);
	else
		fail("usage: previewbench rule|collect|report|cost|sheet ...");
	SDL_Quit();
	return 0;
}
