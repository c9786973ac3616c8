// previewbench: how the job's preview tells dark genomes from good ones,
// and what it costs. The real job runs (render_random_flame) with the dummy
// driver; link-time seams around flam3_random and flam3_render capture the
// genomes it draws and the previews it renders.
//
//   previewbench collect FROM TO K   for each seed FROM..TO: the first K
//                                    genomes the job's generator gives,
//                                    each rendered at 320x240 and as every
//                                    candidate preview; then the genome the
//                                    real job shows
//   previewbench report MEAN WHITE DRAWS FILE...
//                                    tables from collect's lines; MEAN,
//                                    WHITE and DRAWS: the job's own rule
//   previewbench cost N              time per preview and per render over
//                                    seeds 1..N, side by side in this process
//   previewbench sheet FROM TO N DIR the N seeds whose flames took the most
//                                    draws: every genome drawn, at 320x240
//                                    (DIR/SEED-DRAW.ppm)
//
// Genome n is the one the job makes with seed=n; the 320x240 renders use
// isaac_seed=pocketflame-bench and one worker, so every figure repeats.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <flam3.h>
}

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

// What a picture shows. Luminance 0.299 R + 0.587 G + 0.114 B on 0-255.
struct pic {
	double mean;  // mean luminance
	double rgb;   // mean of the three channels
	double white; // share of pixels at 255, 255, 255
	double black; // share at 0, 0, 0
	double lit;   // share with luminance >= lit_at
};
constexpr double lit_at = 16;

static pic measure(const unsigned char *px, int n, int nchan)
{
	pic p{};
	for (int i = 0; i < n; i++, px += nchan) {
		double y = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
		p.mean += y;
		p.rgb += (px[0] + px[1] + px[2]) / 3.0;
		p.white += px[0] == 255 && px[1] == 255 && px[2] == 255;
		p.black += px[0] == 0 && px[1] == 0 && px[2] == 0;
		p.lit += y >= lit_at;
	}
	p.mean /= n, p.rgb /= n, p.white /= n, p.black /= n, p.lit /= n;
	return p;
}

// The full flame as the user sees it: dark, or nearly empty.
static bool dark(const pic &p)
{
	return p.mean < 1.0;
}
static bool empty(const pic &p)
{
	return p.lit < 0.01;
}

// A candidate preview: size, and whether it keeps the job's framing (the
// genome's pixels_per_unit scaled to the width, density estimation radius
// too) or renders as flam3-genome does (its own pixels_per_unit, no density
// estimation).
struct candidate {
	const char *name;
	int w, h;
	bool framed;
};
const candidate candidates[] = {
	{"p40", 40, 30, true},
	{"p80", 80, 60, true},
	{"p160", 160, 120, true},
	{"g128", 128, 128, false},
};
constexpr int ncand = sizeof candidates / sizeof candidates[0];

// The job's preview noise: the same fixed state (src/job.cpp).
static randctx preview_noise()
{
	randctx r;
	memset(&r, 0, sizeof r);
	memcpy(r.randrsl, "pocketflame preview", 19);
	irandinit(&r, 1);
	return r;
}

// The 320x240 noise: what flam3_init_frame makes of isaac_seed.
static randctx full_noise()
{
	flam3_frame f;
	flam3_init_frame(&f);
	return f.rc;
}

extern "C" {
int __real_flam3_render(flam3_frame *, void *, int, int, int, stat_struct *);
void __real_flam3_random(flam3_genome *, int *, int, int, int);
}

// Renders g at w x h; ppu and de scale the genome's pixels_per_unit and
// density estimation radius. Returns the seconds it took.
static double draw(const flam3_genome *g, int w, int h, double ppu, double de,
		   int threads, randctx rc, std::vector<unsigned char> &out)
{
	flam3_genome p = *g; // the library only reads it
	p.width = w;
	p.height = h;
	p.pixels_per_unit *= ppu;
	p.estimator *= de;
	p.estimator_minimum *= de;
	p.sample_density = 1.0;
	p.ntemporal_samples = 1;
	flam3_frame f;
	memset(&f, 0, sizeof f);
	f.rc = rc;
	f.genomes = &p;
	f.ngenomes = 1;
	f.pixel_aspect_ratio = 1.0;
	f.bits = 33;
	f.bytes_per_channel = 1;
	f.sub_batch_size = 10000;
	f.nthreads = threads;
	out.assign(size_t(w) * h * 3, 0);
	stat_struct st;
	double t = now();
	__real_flam3_render(&f, out.data(), flam3_field_both, 3, 0, &st);
	return now() - t;
}

static double draw_candidate(const flam3_genome *g, const candidate &c,
			     std::vector<unsigned char> &out)
{
	double s = c.framed ? double(c.w) / 320 : 1.0;
	return draw(g, c.w, c.h, s, c.framed ? s : 0.0, 1, preview_noise(),
		    out);
}

static pic full(const flam3_genome *g, std::vector<unsigned char> &out,
		int threads = 1, double *secs = nullptr)
{
	double t = draw(g, 320, 240, 1, 1, threads, full_noise(), out);
	if (secs)
		*secs = t;
	return measure(out.data(), 320 * 240, 3);
}

// The seams. In stream mode the first flam3_random of a job draws k genomes
// from the library and every call hands out the next; otherwise it only
// counts. The job's own render is skipped and its genome kept; previews
// run and are timed.
static bool stream;
static int want_k;
static std::vector<flam3_genome> drawn;
static size_t handed;
static int draws;
static double preview_s;
static flam3_genome shown;
static bool have_shown;

extern "C" {
void __wrap_flam3_random(flam3_genome *g, int *ivars, int n, int sym, int nx)
{
	draws++;
	if (!stream)
		return __real_flam3_random(g, ivars, n, sym, nx);
	if (drawn.empty())
		for (int i = 0; i < want_k; i++) {
			flam3_genome d;
			memset(&d, 0, sizeof d);
			__real_flam3_random(&d, ivars, n, sym, nx);
			drawn.push_back(d);
		}
	if (handed >= drawn.size())
		fail("the job drew more genomes than collected");
	clear_cp(g, flam3_defaults_on);
	flam3_copy(g, &drawn[handed++]);
}

int __wrap_flam3_render(flam3_frame *f, void *out, int field, int nchan,
			int transp, stat_struct *stats)
{
	if (f->progress == draw_progress) {
		clear_cp(&shown, flam3_defaults_on);
		flam3_copy(&shown, f->genomes);
		have_shown = true;
		return 0;
	}
	double t = now();
	int r = __real_flam3_render(f, out, field, nchan, transp, stats);
	preview_s += now() - t;
	return r;
}
}

static void start_job(int seed)
{
	std::string s = std::to_string(seed);
	setenv("seed", s.c_str(), 1);
	for (auto &d : drawn)
		clear_cp(&d, flam3_defaults_on);
	drawn.clear();
	handed = 0;
	draws = 0;
	preview_s = 0;
	have_shown = false;
}

static bool same_genome(const flam3_genome *a, const flam3_genome *b)
{
	if (a->num_xforms != b->num_xforms ||
	    a->palette_index != b->palette_index)
		return false;
	for (int i = 0; i < a->num_xforms; i++)
		if (memcmp(a->xform[i].c, b->xform[i].c, sizeof a->xform[i].c))
			return false;
	return true;
}

static void print_pic(const char *name, const pic &p)
{
	printf(" %s %.4f %.4f %.5f %.5f %.5f", name, p.mean, p.rgb, p.white,
	       p.black, p.lit);
}

// Lines: "d SEED DRAW" + the full render and each candidate; "j SEED
// DRAWS SHOWN" (SHOWN: which of the K it is, 0 if none) + its full render.
static void collect(int from, int to, int k)
{
	std::vector<unsigned char> px;
	for (int seed = from; seed <= to; seed++) {
		start_job(seed);
		stream = true;
		want_k = k;
		render_random_flame();
		for (int d = 0; d < k; d++) {
			printf("d %d %d", seed, d + 1);
			print_pic("full", full(&drawn[d], px));
			for (const candidate &c : candidates) {
				draw_candidate(&drawn[d], c, px);
				print_pic(c.name,
					  measure(px.data(), c.w * c.h, 3));
			}
			printf("\n");
		}
		std::vector<flam3_genome> keep = drawn;
		drawn.clear();
		start_job(seed);
		stream = false;
		render_random_flame();
		if (!have_shown)
			fail("the job rendered nothing");
		int which = 0;
		for (int d = 0; d < k && !which; d++)
			if (same_genome(&shown, &keep[d]))
				which = d + 1;
		printf("j %d %d %d", seed, draws, which);
		print_pic("full", full(&shown, px));
		printf("\n");
		fflush(stdout);
		drawn = keep;
	}
}

// collect's lines, read back.
struct draw_row {
	pic full;
	std::map<std::string, pic> cand;
};
struct seed_row {
	std::vector<draw_row> d;
	int draws = 0, which = 0;
	pic shown{};
};

static std::map<int, seed_row> read_rows(int argc, char **argv)
{
	std::map<int, seed_row> rows;
	for (int i = 0; i < argc; i++) {
		FILE *f = fopen(argv[i], "r");
		if (!f)
			fail("cannot read a collect file");
		char line[4096];
		while (fgets(line, sizeof line, f)) {
			char kind;
			int seed, a, b = 0, used;
			if (sscanf(line, "%c %d %d %n", &kind, &seed, &a,
				   &used) < 3)
				continue;
			char *p = line + used;
			if (kind == 'j') {
				sscanf(p, "%d %n", &b, &used);
				p += used;
			}
			draw_row r;
			char name[32];
			pic x;
			while (sscanf(p, "%31s %lf %lf %lf %lf %lf %n", name,
				      &x.mean, &x.rgb, &x.white, &x.black,
				      &x.lit, &used) == 6) {
				p += used;
				if (!strcmp(name, "full"))
					r.full = x;
				else
					r.cand[name] = x;
			}
			seed_row &s = rows[seed];
			if (kind == 'd')
				s.d.push_back(r);
			else if (kind == 'j') {
				s.draws = a;
				s.which = b;
				s.shown = r.full;
			}
		}
		fclose(f);
	}
	return rows;
}

// A rule: reject when the candidate's preview has mean luminance below
// mean or a white share above white; "flam3-genome" uses that program's
// own test instead.
struct rule {
	std::string cand;
	double mean, white;
	bool genome_rule;
};

static bool rejects(const rule &r, const draw_row &d)
{
	const pic &p = d.cand.at(r.cand);
	if (r.genome_rule)
		return p.rgb < 20 || p.black < 0.01 || p.white > 0.05;
	return p.mean < r.mean || p.white > r.white;
}

// What the job would show for a seed with this rule and cap: the first
// genome that passes, else the brightest preview.
static int choose(const rule &r, const seed_row &s, int cap, int *tries)
{
	int best = 0;
	for (int i = 0; i < cap && i < int(s.d.size()); i++) {
		*tries = i + 1;
		if (!rejects(r, s.d[i]))
			return i;
		if (s.d[i].cand.at(r.cand).mean >
		    s.d[best].cand.at(r.cand).mean)
			best = i;
	}
	return best;
}

static std::string pct(int a, int n)
{
	char b[32];
	snprintf(b, sizeof b, "%.1f%% (%d)", n ? 100.0 * a / n : 0.0, a);
	return b;
}

static const char *range_name(int lo, int hi)
{
	static char b[64];
	snprintf(b, sizeof b, "%d–%d", lo, hi);
	return b;
}

// Classifier figures of one rule on the first genomes of seeds lo..hi.
static void classify_row(const rule &r, const char *label,
			 const std::map<int, seed_row> &rows, int lo, int hi)
{
	int rej = 0, tp = 0, nd = 0, bad = 0, badhit = 0, fine = 0, bright = 0;
	for (auto &[seed, s] : rows) {
		if (seed < lo || seed > hi)
			continue;
		const draw_row &d = s.d[0];
		bool x = rejects(r, d), k = dark(d.full),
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
	       label, range_name(lo, hi), rej, share(tp, rej), share(tp, nd),
	       share(badhit, rej), share(badhit, bad), fine, bright);
}

// What the viewer shows for seeds lo..hi with a rule and a cap on draws.
struct outcome {
	int n = 0, dark = 0, empty = 0, dim = 0, tries = 0, none = 0;
};
static outcome simulate(const rule &r, int cap,
			const std::map<int, seed_row> &rows, int lo, int hi)
{
	outcome o;
	for (auto &[seed, s] : rows) {
		if (seed < lo || seed > hi)
			continue;
		int t = 0;
		int i = choose(r, s, cap, &t);
		const pic &p = s.d[i].full;
		o.n++;
		o.dark += dark(p);
		o.empty += empty(p);
		o.dim += p.mean < 2;
		o.tries += t;
		o.none += rejects(r, s.d[i]);
	}
	return o;
}

static void report(double mean, double white, int cap, int argc, char **argv)
{
	auto rows = read_rows(argc, argv);
	if (rows.empty())
		fail("no rows");
	int kmax = rows.begin()->second.d.size();
	for (auto &[seed, s] : rows)
		if (int(s.d.size()) != kmax || !s.draws)
			fail("a seed's lines are missing");
	int lo = rows.begin()->first, hi = rows.rbegin()->first;
	int mid = lo + (hi - lo) / 2;
	struct span {
		int lo, hi;
	};
	const span spans[] = {{lo, mid}, {mid + 1, hi}};

	std::vector<std::pair<rule, std::string>> rules;
	rules.push_back({{"g128", 0, 0, true},
			 "flam3-genome's: 128×128, no density estimation; "
			 "mean value < 20, black < 1% or white > 5%"});
	const double means[] = {1.0, 1.4, 2.0, 2.5};
	for (const candidate &c : candidates) {
		if (!c.framed)
			continue;
		for (double m : means) {
			char b[128];
			snprintf(b, sizeof b, "%d×%d; mean < %.2g", c.w, c.h,
				 m);
			rules.push_back({{c.name, m, white, false}, b});
		}
	}

	printf("#### Each rule on the first genome of every seed\n\n"
	       "| preview; reject when | seeds | rejected | precision / "
	       "recall, dark | precision / recall, dark or nearly empty | "
	       "rejected, neither | rejected, mean ≥ 2 |\n"
	       "| --- | --- | --- | --- | --- | --- | --- |\n");
	for (auto &[r, label] : rules)
		for (auto &sp : spans)
			classify_row(r, label.c_str(), rows, sp.lo, sp.hi);

	printf("\n#### What the viewer would show: each rule, at most %d "
	       "draws\n\n"
	       "| preview; reject when | seeds | dark | nearly empty | mean "
	       "< 2 | draws per flame | none passed |\n"
	       "| --- | --- | --- | --- | --- | --- | --- |\n",
	       cap);
	for (auto &sp : spans) {
		outcome o = simulate(rules[0].first, 1, rows, sp.lo, sp.hi);
		printf("| no preview | %s | %s | %s | %s | 1 | – |\n",
		       range_name(sp.lo, sp.hi), pct(o.dark, o.n).c_str(),
		       pct(o.empty, o.n).c_str(), pct(o.dim, o.n).c_str());
	}
	for (auto &[r, label] : rules)
		for (auto &sp : spans) {
			outcome o = simulate(r, cap, rows, sp.lo, sp.hi);
			printf("| %s | %s | %s | %s | %s | %.3f | %d |\n",
			       label.c_str(), range_name(sp.lo, sp.hi),
			       pct(o.dark, o.n).c_str(),
			       pct(o.empty, o.n).c_str(),
			       pct(o.dim, o.n).c_str(), double(o.tries) / o.n,
			       o.none);
		}

	rule job{"p80", mean, white, false};
	printf("\n#### The job's rule (80×60; mean < %.2g or white > %.0f%%) "
	       "with other caps on draws\n\n"
	       "| draws at most | seeds | dark | nearly empty | mean < 2 | "
	       "draws per flame | none passed |\n"
	       "| --- | --- | --- | --- | --- | --- | --- |\n",
	       mean, white * 100);
	for (int c : {2, 3, 4, 5, 8}) {
		if (c > kmax)
			continue;
		for (auto &sp : spans) {
			outcome o = simulate(job, c, rows, sp.lo, sp.hi);
			printf("| %d | %s | %s | %s | %s | %.3f | %d |\n", c,
			       range_name(sp.lo, sp.hi),
			       pct(o.dark, o.n).c_str(),
			       pct(o.empty, o.n).c_str(),
			       pct(o.dim, o.n).c_str(), double(o.tries) / o.n,
			       o.none);
		}
	}

	int blown = 0, previews = 0;
	for (auto &[seed, s] : rows)
		for (auto &d : s.d)
			for (auto &[name, p] : d.cand)
				if (name != "g128") {
					previews++;
					blown += p.white > white;
				}
	printf("\nPreviews with more than %.0f%% white pixels: %d of %d "
	       "(all %d genomes of every seed, every size).\n",
	       white * 100, blown, previews, kmax);

	// The real job, as built.
	printf("\n#### The job as built: the first genome (before) and the "
	       "one shown (after)\n\n"
	       "| seeds | dark before | dark after | nearly empty before | "
	       "nearly empty after | draws per flame | flames with 1, 2, 3, "
	       "4, 5+ draws | shown as simulated |\n"
	       "| --- | --- | --- | --- | --- | --- | --- | --- |\n");
	for (auto &sp : spans) {
		int n = 0, db = 0, da = 0, eb = 0, ea = 0, tries = 0, agree = 0;
		int hist[5] = {};
		for (auto &[seed, s] : rows) {
			if (seed < sp.lo || seed > sp.hi)
				continue;
			n++;
			db += dark(s.d[0].full);
			eb += empty(s.d[0].full);
			da += dark(s.shown);
			ea += empty(s.shown);
			tries += s.draws;
			hist[std::min(s.draws, 5) - 1]++;
			int t = 0;
			agree += choose(job, s, cap, &t) + 1 == s.which &&
				 t == s.draws;
		}
		printf("| %s | %s | %s | %s | %s | %.3f | %d, %d, %d, %d, %d "
		       "| %d of %d |\n",
		       range_name(sp.lo, sp.hi), pct(db, n).c_str(),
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

static double mean_of(const std::vector<double> &v)
{
	double s = 0;
	for (double x : v)
		s += x;
	return s / v.size();
}

// Per seed, side by side: each candidate preview of the first genome, its
// 320x240 render with 1 worker and with the job's workers, then the real
// job's previews of that seed (all its draws) and its render. Medians in ms.
static void cost(int n)
{
	std::vector<unsigned char> px;
	std::vector<std::vector<double>> c(ncand);
	std::vector<double> one, job_w, per_flame, ratio, ratio1;
	int workers = flam3_count_nthreads();
	for (int seed = 1; seed <= n; seed++) {
		start_job(seed);
		stream = true;
		want_k = 8;
		render_random_flame();
		for (int i = 0; i < ncand; i++)
			c[i].push_back(
				draw_candidate(&drawn[0], candidates[i], px));
		double t1, tj;
		full(&drawn[0], px, 1, &t1);
		full(&drawn[0], px, workers, &tj);
		one.push_back(t1);
		job_w.push_back(tj);

		start_job(seed);
		stream = false;
		render_random_flame();
		full(&shown, px, workers, &tj);
		full(&shown, px, 1, &t1);
		per_flame.push_back(preview_s);
		ratio.push_back(preview_s / tj);
		ratio1.push_back(preview_s / t1);
	}
	printf("| | ms, median of %d |\n| --- | --- |\n", n);
	for (int i = 0; i < ncand; i++)
		printf("| one %d×%d preview%s | %.2f |\n", candidates[i].w,
		       candidates[i].h,
		       candidates[i].framed ? "" : " (flam3-genome's)",
		       1000 * median(c[i]));
	printf("| the 320×240 render, 1 worker | %.2f |\n"
	       "| the 320×240 render, the job's %d workers | %.2f |\n"
	       "| the job's previews of one flame (all its draws) | %.2f "
	       "(mean %.2f) |\n"
	       "| previews ÷ the render, per flame, the job's workers | %.3f "
	       "|\n"
	       "| previews ÷ the render, per flame, 1 worker | %.3f |\n",
	       1000 * median(one), workers, 1000 * median(job_w),
	       1000 * median(per_flame), 1000 * mean_of(per_flame),
	       median(ratio), median(ratio1));
}

static void write_ppm(const std::string &file,
		      const std::vector<unsigned char> &px)
{
	FILE *f = fopen(file.c_str(), "wb");
	if (!f)
		fail("cannot write a picture");
	fprintf(f, "P6\n320 240\n255\n");
	fwrite(px.data(), 1, px.size(), f);
	if (fclose(f))
		fail("cannot write a picture");
}

// The n seeds from..to whose flames took the most draws (the lower seed
// first among equals): every genome drawn, at 320x240, as DIR/SEED-DRAW.ppm.
// Prints "SEED DRAWS SHOWN" for each (SHOWN: the draw the job shows).
static void sheet(int from, int to, int n, const char *dir)
{
	std::vector<std::pair<int, int>> by; // (-draws, seed)
	for (int seed = from; seed <= to; seed++) {
		start_job(seed);
		stream = false;
		render_random_flame();
		by.push_back({-draws, seed});
	}
	std::sort(by.begin(), by.end());
	by.resize(std::min<size_t>(n, by.size()));
	std::vector<unsigned char> px;
	for (auto &[minus, seed] : by) {
		start_job(seed);
		stream = true;
		want_k = 8;
		render_random_flame();
		int which = 0;
		for (int d = 0; d < draws; d++) {
			if (!which && same_genome(&shown, &drawn[d]))
				which = d + 1;
			full(&drawn[d], px);
			write_ppm(std::string(dir) + "/" +
					  std::to_string(seed) + "-" +
					  std::to_string(d + 1) + ".ppm",
				  px);
		}
		printf("%d %d %d\n", seed, draws, which);
	}
}

int main(int argc, char **argv)
{
	if (argc < 3)
		fail("usage: previewbench collect|report|cost|sheet ...");
	std::string mode = argv[1];
	if (mode == "report") {
		if (argc < 6)
			fail("usage: previewbench report MEAN WHITE DRAWS "
			     "FILE...");
		report(atof(argv[2]), atof(argv[3]), atoi(argv[4]), argc - 5,
		       argv + 5);
		return 0;
	}
	setenv("SDL_VIDEODRIVER", "dummy", 0);
	setenv("isaac_seed", "pocketflame-bench", 1);
	if (SDL_Init(SDL_INIT_VIDEO) < 0)
		fail("cannot start SDL");
	screen = SDL_SetVideoMode(320, 240, 32, 0);
	render = SDL_CreateRGBSurface(0, 320, 240, 32, 0x000000FF, 0x0000FF00,
				      0x00FF0000, 0);
	flame = SDL_CreateRGBSurface(0, 320, 240, 32, 0x00FF0000, 0x0000FF00,
				     0x000000FF, 0);
	if (!screen || !render || !flame)
		fail("cannot make the surfaces");
	memset(&shown, 0, sizeof shown);
	if (mode == "collect" && argc == 5)
		collect(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
	else if (mode == "cost")
		cost(atoi(argv[2]));
	else if (mode == "sheet" && argc == 6)
		sheet(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argv[5]);
	else
		fail("unknown mode or missing argument");
	SDL_Quit();
	return 0;
}
