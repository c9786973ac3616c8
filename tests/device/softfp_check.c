/* softfp_check: the handheld's faster soft-float routines (device/src/softfp)
   against GCC's soft-fp ones they stand in front of (__sfp_...), bit for
   bit, over operands drawn to hit what goes wrong: zeros of both signs,
   subnormals, infinities, NaNs (quiet and signalling), rounding ties,
   results at the edges of overflow and underflow, random bit patterns and
   everyday numbers.

     softfp_check [CASES]

   CASES per routine: the argument, else $SOFTFP_CHECK_CASES, else 500000
   (seconds under qemu); the full run is 50000000 (400 M in all).
   SOFTFP_CHECK_SEED (a number) draws other operands. Status 1 and the
   first mismatches on stderr when any result differs.
   The operands are made with integer arithmetic only: on the handheld any
   floating-point operation here would itself run the routines under test. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef unsigned long long u64;
typedef unsigned int u32;

#define R2(t, n) t __##n(t, t), __sfp_##n(t, t);
R2(double, adddf3)
R2(double, subdf3)
R2(double, muldf3)
R2(float, addsf3)
R2(float, subsf3)
R2(float, mulsf3)
double __extendsfdf2(float), __sfp_extendsfdf2(float);
float __truncdfsf2(double), __sfp_truncdfsf2(double);

static u64 rng = 0x9e3779b97f4a7c15ull;

static u64 next(void)
{
	/* splitmix64 */
	u64 z = (rng += 0x9e3779b97f4a7c15ull);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}

static u32 below(u32 n)
{
	return (u32)((next() >> 32) * n >> 32);
}

/* A binary format: exponent and fraction widths. */
struct fmt {
	int eb, fb;
};
static const struct fmt D = {11, 52}, F = {8, 23};

static u64 emax(struct fmt f)
{
	return (1ull << f.eb) - 1;
}
static u64 bias(struct fmt f)
{
	return emax(f) >> 1;
}

static u64 make(struct fmt f, u64 sign, u64 e, u64 frac)
{
	return sign << (f.eb + f.fb) | (e & emax(f)) << f.fb |
	       (frac & ((1ull << f.fb) - 1));
}

/* A fraction with its low bits cleared now and then: short significands
   make exact results and ties. */
static u64 frac(struct fmt f)
{
	u64 m = next();
	switch (below(4)) {
	case 0:
		return m >> below(64);
	case 1:
		return m << below(f.fb + 1);
	case 2:
		return m << (f.fb - below(8));
	}
	return m;
}

/* Operands everything must get right: zeros, the smallest and largest
   subnormals and normals, one, infinities, NaNs of both kinds. */
static u64 special(struct fmt f)
{
	u64 top = 1ull << (f.fb - 1), all = (1ull << f.fb) - 1, s = next() & 1;
	switch (below(12)) {
	case 0:
		return make(f, s, 0, 0);
	case 1:
		return make(f, s, 0, 1);
	case 2:
		return make(f, s, 0, all);
	case 3:
		return make(f, s, 0, frac(f));
	case 4:
		return make(f, s, 1, 0);
	case 5:
		return make(f, s, emax(f) - 1, all);
	case 6:
		return make(f, s, bias(f), 0);
	case 7:
		return make(f, s, emax(f), 0);
	case 8:
		return make(f, s, emax(f), top | frac(f)); /* signalling here */
	case 9:
		return make(f, s, emax(f),
			    (frac(f) & (top - 1)) | 1); /* quiet */
	case 10:
		return make(f, s, emax(f), top - 1); /* the default NaN */
	}
	return make(f, s, below(3) ? below(4) : emax(f) - below(4), frac(f));
}

static u64 typical(struct fmt f)
{
	return make(f, next() & 1, bias(f) - 40 + below(80), frac(f));
}

/* The inverse of an odd number modulo 2^64 (Newton's iteration). */
static u64 inverse(u64 a)
{
	u64 v = a;
	for (int i = 0; i < 5; i++)
		v *= 2 - a * v;
	return v;
}

/* A significand (implicit bit included) whose product with mx has the bits
   from guard down as a tie, or just off one: the last place of a product
   is at bit fb or fb - 1 of the exact product, depending on its size. */
static u64 tie_factor(struct fmt f, u64 mx)
{
	int g = f.fb - below(2);
	u64 low = 1ull << g;
	switch (below(4)) {
	case 1:
		low += 1 + below(16);
		break;
	case 2:
		low -= 1 + below(16);
		break;
	case 3:
		low = next() & (low - 1);
	}
	/* An odd mx has an inverse; an even one shares its low zeros. */
	int z = __builtin_ctzll(mx);
	low &= ~0ull << z;
	u64 mod = (2ull << g) - 1;
	u64 my = ((low >> z) * inverse(mx >> z)) & mod;
	return (next() & ~mod) | my | 1ull << f.fb;
}

/* The low bits of y's fraction that land on x's guard bit and below after
   aligning: a tie, just over, just under (also when the sum carries). */
static u64 tie_addend(int d)
{
	u64 low = 1ull << (d - 1 + below(2));
	switch (below(4)) {
	case 1:
		low++;
		break;
	case 2:
		low--;
		break;
	case 3:
		low = 1;
	}
	return (next() << (d + 1)) | low;
}

/* A pair of operands of one of the kinds. */
static void pair(struct fmt f, u64 *x, u64 *y)
{
	u64 b = bias(f), e, m;
	switch (below(10)) {
	case 8: /* products on or next to a tie */
		*x = typical(f);
		m = tie_factor(f, (*x & ((1ull << f.fb) - 1)) | 1ull << f.fb);
		*y = make(f, next() & 1, b - 20 + below(40), m);
		break;
	case 9: /* sums on or next to a tie, some of them carrying */
		m = below(2) ? frac(f) : ~0ull << below(f.fb / 2);
		*x = make(f, next() & 1, b - 20 + below(40), m);
		e = 1 + below(f.fb + 2);
		*y = make(f, next() & 1, (*x >> f.fb & emax(f)) - e,
			  tie_addend(e));
		break;
	case 0: /* random bit patterns */
		*x = next();
		*y = next();
		break;
	case 1: /* everyday numbers */
		*x = typical(f);
		*y = typical(f);
		break;
	case 2: /* close exponents, short significands: ties, cancellation */
		*x = typical(f);
		e = (*x >> f.fb & emax(f)) - 3 - f.fb + below(2 * f.fb + 6);
		*y = make(f, next() & 1, e, frac(f));
		break;
	case 3: /* nearly the same magnitude, also on both sides of a power of
		   two */
		*x = typical(f);
		*y = (*x ^ (next() & 7)) ^ ((u64)(next() & 1) << (f.eb + f.fb));
		if (below(2)) {
			*x = make(f, next() & 1, *x >> f.fb, ~0ull - below(4));
			*y = make(f, next() & 1, (*x >> f.fb) + 1, below(4));
		}
		break;
	case 4: /* one special operand */
		*x = special(f);
		*y = below(2) ? special(f) : typical(f);
		if (below(2)) {
			u64 t = *x;
			*x = *y;
			*y = t;
		}
		break;
	case 5: /* products at the edges of underflow and overflow */
		e = 1 + below(emax(f) - 1);
		*x = make(f, next() & 1, e, frac(f));
		*y = make(f, next() & 1,
			  (below(2) ? b : b + emax(f) - 1) - e - 2 + below(5),
			  frac(f));
		break;
	case 6: /* sums at the edges: tiny differences, huge sums */
		e = below(2) ? below(4 + f.fb) : emax(f) - 1 - below(3);
		*x = make(f, next() & 1, e, frac(f));
		*y = make(f, next() & 1, e - below(3), frac(f));
		break;
	default: /* anything, anywhere */
		*x = make(f, next() & 1, below(emax(f) + 1), frac(f));
		*y = make(f, next() & 1, below(emax(f) + 1), frac(f));
	}
	*x &= (2ull << (f.eb + f.fb)) - 1;
	*y &= (2ull << (f.eb + f.fb)) - 1;
}

/* Doubles near the edges of float's range, for the conversions. */
static u64 dnarrow(void)
{
	u64 x;
	switch (below(4)) {
	case 0:
		pair(D, &x, &x);
		return x;
	case 1: /* float's exponent range and around */
		return make(D, next() & 1, 1023 - 160 + below(320), frac(D));
	case 2: /* ties and near ties at float's last place */
		return make(D, next() & 1, 1023 - 130 + below(260),
			    (next() << 29) ^ (1ull << 28) ^
				    (next() & 3) << below(30));
	}
	return make(D, next() & 1, below(2048), frac(D));
}

static u64 fails;

static void bad(const char *name, u64 x, u64 y, u64 got, u64 want)
{
	if (fails++ < 20)
		fprintf(stderr,
			"softfp_check: %s(%#llx, %#llx) gives %#llx, soft-fp "
			"%#llx\n",
			name, x, y, got, want);
}

static double d(u64 x)
{
	double v;
	memcpy(&v, &x, 8);
	return v;
}
static float fl(u64 x)
{
	float v;
	u32 w = (u32)x;
	memcpy(&v, &w, 4);
	return v;
}
static u64 bd(double v)
{
	u64 x;
	memcpy(&x, &v, 8);
	return x;
}
static u64 bf(float v)
{
	u32 x;
	memcpy(&x, &v, 4);
	return x;
}

#define TEST(name, f, call)                                                    \
	static void t_##name(u64 n)                                            \
	{                                                                      \
		for (u64 i = 0; i < n; i++) {                                  \
			u64 x, y;                                              \
			pair(f, &x, &y);                                       \
			u64 got = call(__##name), want = call(__sfp_##name);   \
			if (got != want)                                       \
				bad(#name, x, y, got, want);                   \
		}                                                              \
	}
#define DD(fn) bd(fn(d(x), d(y)))
#define FF(fn) bf(fn(fl(x), fl(y)))
TEST(adddf3, D, DD)
TEST(subdf3, D, DD)
TEST(muldf3, D, DD)
TEST(addsf3, F, FF)
TEST(subsf3, F, FF)
TEST(mulsf3, F, FF)

static void t_extendsfdf2(u64 n)
{
	for (u64 i = 0; i < n; i++) {
		u64 x, y;
		pair(F, &x, &y);
		u64 got = bd(__extendsfdf2(fl(x))),
		    want = bd(__sfp_extendsfdf2(fl(x)));
		if (got != want)
			bad("extendsfdf2", x, 0, got, want);
	}
}

static void t_truncdfsf2(u64 n)
{
	for (u64 i = 0; i < n; i++) {
		u64 x = dnarrow();
		u64 got = bf(__truncdfsf2(d(x))),
		    want = bf(__sfp_truncdfsf2(d(x)));
		if (got != want)
			bad("truncdfsf2", x, 0, got, want);
	}
}

static const struct {
	const char *name;
	void (*run)(u64);
} tests[] = {
#define T(n)                                                                   \
	{                                                                      \
#n, t_##n                                                      \
	}
	T(adddf3), T(subdf3), T(muldf3),      T(addsf3),
	T(subsf3), T(mulsf3), T(extendsfdf2), T(truncdfsf2),
};

int main(int argc, char **argv)
{
	const char *cases = argc > 1 ? argv[1] : getenv("SOFTFP_CHECK_CASES");
	u64 n = cases && *cases ? strtoull(cases, 0, 10) : 500000;
	if (argc > 2 || !n) {
		fprintf(stderr, "usage: softfp_check [CASES PER ROUTINE]\n");
		return 2;
	}
	const char *seed = getenv("SOFTFP_CHECK_SEED");
	if (seed && *seed)
		rng ^= strtoull(seed, 0, 10) * 0xd1b54a32d192ed03ull;
	u64 all = 0;
	for (unsigned i = 0; i < sizeof tests / sizeof tests[0]; i++) {
		u64 before = fails;
		tests[i].run(n);
		all += n;
		printf("%-12s %llu cases, %llu differ\n", tests[i].name, n,
		       fails - before);
	}
	printf("softfp_check: %llu cases, %llu differ from soft-fp\n", all,
	       fails);
	return fails != 0;
}
