/* ufloat_check: device/src/ufloat.h's arithmetic against double, within the
   bounds its contract states, over operand pairs drawn across signs and
   magnitudes (with exact cancellations, equal values and zeros among
   them), arguments near 1 for log and pow, every pattern of IEEE bits for
   the conversions, and the edges that matter to the iteration: zeros,
   bad values (from NaNs, infinities, division by zero) that must stay
   bad through every operation.

     ufloat_check [CASES]

   CASES per operation: the argument, else $UFLOAT_CHECK_CASES, else 100000
   (a second here, seconds under qemu); the full run is 10000000. Status 1
   and the first mismatches on stderr when a result is out of its bound. */
#include "ufloat.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

typedef unsigned long long u64;

static u64 rng = 0x9e3779b97f4a7c15ull;

static u64 next()
{
	/* splitmix64 */
	u64 z = (rng += 0x9e3779b97f4a7c15ull);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}

static int below(int n)
{
	return (int)((next() >> 32) * (u64)n >> 32);
}

/* A number of the iteration's kind: magnitudes 2^-40 to 2^40, now and then
   a short mantissa, zero or an everyday integer. */
static uf draw()
{
	switch (below(16)) {
	case 0:
		return uf_zero;
	case 1:
		return uf(below(200) - 100);
	case 2:
		return uf_norm((int32_t)((next() >> 43) << 8 | 1u << 29),
			       below(80) - 69);
	}
	int32_t m = (int32_t)((next() >> 35) | 1u << 29);
	return uf(next() & 1 ? -m : m, below(80) - 69, 0);
}

static int failures;

static void fail(const char *op, double a, double b, double got, double want)
{
	if (failures++ < 10)
		fprintf(stderr,
			"ufloat_check: %s(%.17g, %.17g) = %.17g, want %.17g\n",
			op, a, b, got, want);
}

/* got within rel of want relative to scale, plus abs */
static void near(const char *op, uf a, uf b, uf got, double want, double scale,
		 double rel, double abs_)
{
	double g = (double)got;
	if (!(fabs(g - want) <= fabs(scale) * rel + abs_))
		fail(op, (double)a, (double)b, g, want);
}

static void canonical(const char *op, uf a, uf b, uf r)
{
	uint32_t u = r.m < 0 ? -(uint32_t)r.m : (uint32_t)r.m;
	if (r.m == 0 ? r.e != UF_EZERO : u < 1u << 29 || u >= 1u << 30)
		fail(op, (double)a, (double)b, (double)r, 0);
}

static const double t28 = 1.0 / (1 << 28), t27 = t28 * 2;

static void arithmetic(long n)
{
	for (long i = 0; i < n; i++) {
		uf a = draw(), b = draw();
		if (below(8) == 0)
			b = below(2) ? a : -a; /* equal values and exact
						  cancellation */
		double x = (double)a, y = (double)b;
		double big = fmax(fabs(x), fabs(y));
		uf s = a + b, d = a - b, p = a * b;
		near("add", a, b, s, x + y, big, t28, 0);
		near("sub", a, b, d, x - y, big, t28, 0);
		near("mul", a, b, p, x * y, x * y, t28, 0);
		canonical("add", a, b, s);
		canonical("sub", a, b, d);
		canonical("mul", a, b, p);
		if (b.m != 0) {
			uf q = a / b;
			near("div", a, b, q, x / y, x / y, t27, 0);
			canonical("div", a, b, q);
		}
		uf r = usqrt(ufabs(a));
		near("sqrt", a, b, r, sqrt(fabs(x)), sqrt(fabs(x)), t27, 0);
		canonical("sqrt", a, b, r);
		if ((a < b) != (x < y) || (a == b) != (x == y) ||
		    (a <= b) != (x <= y))
			fail("compare", x, y, a < b, x < y);
	}
}

static void trigonometry(long n)
{
	for (long i = 0; i < n; i++) {
		/* |x| < 2^13, where it is ours; a few beyond, libm's */
		uf x = below(64) ? uf_norm((int32_t)(next() >> 34),
					   below(44) - 51)
				 : draw();
		if (next() & 1)
			x = -x;
		double v = (double)x;
		uf s, c;
		usincos(x, &s, &c);
		double bound = fabs(v) < 8192 ? 1.0 / (1 << 26) + fabs(v) * t28
					      : 1e-6 * (1 + fabs(v));
		near("sincos", x, x, s, sin(v), 1, 0, bound);
		near("sincos", x, x, c, cos(v), 1, 0, bound);
		near("sin", x, x, usin(x), sin(v), 1, 0, bound);
		near("cos", x, x, ucos(x), cos(v), 1, 0, bound);
		canonical("sin", x, x, s);
		canonical("cos", x, x, c);
		if (fabs(v) < 8192)
			near("tan", x, x, utan(x), tan(v), 1, 0,
			     (1.0 / (1 << 25) + fabs(v) * t28) /
				     (cos(v) * cos(v)));
	}
}

static void angles(long n)
{
	for (long i = 0; i < n; i++) {
		uf y = draw(), x = draw();
		double a = atan2((double)y, (double)x);
		/* IEEE's signed zeros tell more quadrants apart than uf has */
		if (y.m == 0 || x.m == 0)
			a = y.m == 0 && x.m >= 0 ? 0
			    : y.m == 0           ? M_PI
			    : y.m < 0            ? -M_PI / 2
						 : M_PI / 2;
		uf r = uatan2(y, x);
		near("atan2", y, x, r, a, 1, 0, 1.0 / (1 << 26));
		canonical("atan2", y, x, r);
	}
}

/* A positive number for log and pow: of the iteration's kind, or within
   2^-40 to 2^-2 of 1 on either side, where x - 1 must stay exact */
static uf positive()
{
	if (below(4))
		return ufabs(draw());
	int32_t d = (int32_t)(next() >> 35) >> below(28);
	return below(2) ? uf_norm((1 << 29) + (d >> 1), -29)
			: uf_norm((1 << 30) - d, -30);
}

static void exponentials(long n)
{
	for (long i = 0; i < n; i++) {
		/* |x| < 2^7 for exp, y < 2^4 for pow, with results in float's
		 * range; y up to 2^30 near 1 */
		uf a = positive(),
		   x = uf_norm((int32_t)(next() >> 34), below(36) - 57);
		if (next() & 1)
			x = -x;
		double va = (double)a, vx = (double)x;
		if (a.m != 0) {
			double l = log(va);
			near("log", a, a, ulog(a), l, l, 1.0 / (1 << 26), 0);
			canonical("log", a, a, ulog(a));
			double l10 = log10(va);
			near("log10", a, a, ulog10(a), l10, l10,
			     1.0 / (1 << 25), 0);
		}
		double e = exp(vx);
		near("exp", x, x, uexp(x), e, e,
		     1.0 / (1 << 26) + fabs(vx) * t28, 0);
		canonical("exp", x, x, uexp(x));
		uf y = uf_ldexp(x, -3);
		if (fabs(va - 1) < 1e-3)
			y = uf_ldexp(y, below(40));
		double vy = (double)y;
		if (a.m != 0 && fabs(vy * log(va)) < 80) {
			double p = pow(va, vy),
			       u = fabs(vy * log(va)) / (1 << 25);
			near("pow", a, y, upow(a, y), p, p, 1.0 / (1 << 25) + u,
			     0);
		}
		/* sinh, cosh, tanh for |x| < 2^7 */
		double hb = 1.0 / (1 << 25) + fabs(vx) / (1 << 27);
		near("sinh", x, x, usinh(x), sinh(vx), sinh(vx), hb, 0);
		near("cosh", x, x, ucosh(x), cosh(vx), cosh(vx), hb, 0);
		canonical("sinh", x, x, usinh(x));
		canonical("cosh", x, x, ucosh(x));
		near("tanh", x, x, utanh(x), tanh(vx), tanh(vx), hb, 0);
	}
}

/* The affine maps in one sum; sinh and cosh together as apart; a bad
   operand in any place, times a zero too, stays bad */
static void fused(long n)
{
	const double t24 = 1.0 / (1 << 24);
	uf bad[] = {uf(NAN), uf_recip(uf_zero), -uf_recip(uf_zero)};
	for (long i = 0; i < n; i++) {
		uf o[5];
		for (uf &v : o)
			v = draw();
		if (below(8) == 0)
			o[2] = -o[0], o[3] = o[1]; /* a x - a x */
		double a = (double)o[0], x = (double)o[1], b = (double)o[2],
		       y = (double)o[3], c = (double)o[4];
		double big = fmax(fmax(fabs(a * x), fabs(b * y)), fabs(c));
		uf f = uf_affine(o[0], o[1], o[2], o[3], o[4]);
		near("affine", o[0], o[1], f, a * x + b * y + c, big, t24, 0);
		canonical("affine", o[0], o[1], f);
		uf s, h;
		usinhcosh(o[1], &s, &h);
		if (!(s == usinh(o[1])) || !(h == ucosh(o[1])))
			fail("sinhcosh", x, x, (double)s, (double)usinh(o[1]));
		int k = below(5);
		o[below(5)] = uf_zero;
		o[k] = bad[below(3)];
		if (!uf_bad(uf_affine(o[0], o[1], o[2], o[3], o[4])))
			fail("affine of a bad value", (double)o[k], 0, 0, 0);
	}
}

/* floor and its kin, and fmod: exact */
static void whole(long n)
{
	for (long i = 0; i < n; i++) {
		uf a = draw(), b = draw();
		if (below(4) == 0) /* halves, for the ties */
			a = uf_ldexp(uf(below(64) - 32), -1);
		double x = (double)a, y = (double)b;
		struct {
			const char *op;
			uf got;
			double want;
		} r[] = {
			{"floor", ufloor(a), floor(x)},
			{"ceil", uceil(a), ceil(x)},
			{"trunc", utrunc(a), trunc(x)},
			{"rint", urint(a), rint(x)},
		};
		for (auto &c : r)
			if ((double)c.got != c.want + 0.0)
				fail(c.op, x, 0, (double)c.got, c.want);
		if (b.m != 0 && a.e - b.e <= 64) {
			double w = fmod(x, y);
			if ((double)ufmod(a, b) != w + 0.0)
				fail("fmod", x, y, (double)ufmod(a, b), w);
		}
	}
}

/* Arbitrary IEEE values, every pattern of bits */
static double cut(double x, int bits)
{
	int e;
	double f = frexp(x, &e);
	return ldexp(trunc(ldexp(f, bits)), e - bits);
}

static void conversions(long n)
{
	for (long i = 0; i < n; i++) {
		u64 bits = next();
		double x;
		float f;
		__builtin_memcpy(&x, &bits, 8);
		uint32_t fb = (uint32_t)bits;
		__builtin_memcpy(&f, &fb, 4);
		/* from double: truncated to 30 bits; zero below the normal
		   range, bad beyond */
		uf u = x;
		double want = !isfinite(x)		? 0
			      : fabs(x) < DBL_MIN ? 0
						  : cut(x, 30);
		if (!isfinite(x) ? !uf_bad(u) : (double)u != want)
			fail("from double", x, 0, (double)u, want);
		/* from float: exact */
		uf v = f;
		if (!isfinite(f) ? !uf_bad(v)
				 : (double)v != (fabs(f) < FLT_MIN ? 0.0 : f))
			fail("from float", f, 0, (double)v, f);
		/* to float: truncated to 24 bits; zero below the normal range,
		   infinite beyond */
		uf a = draw();
		if (below(4) == 0)
			a = uf_ldexp(a, below(600) - 300);
		double d = (double)a;
		float g = (float)a;
		double wf = fabs(d) < FLT_MIN		? 0
			    : fabs(cut(d, 24)) > FLT_MAX ? copysign(INFINITY, d)
							 : cut(d, 24);
		if ((double)g != wf)
			fail("to float", d, 0, g, wf);
		if (fabs(d) < 2e9 && (int)a != (int)d)
			fail("int", d, 0, (int)a, (int)d);
	}
}

/* The edges, each once */
static void edges()
{
	uf one = 1.0f, zero = 0.0f, huge = 1e30f;
	struct {
		const char *what;
		bool ok;
	} cases[] = {
		{"0 is canonical",
		 zero == uf_zero && uf(0) == uf_zero && uf(0.0) == uf_zero},
		{"-0 is 0", uf(-0.0f) == uf_zero},
		{"x - x is 0",
		 (one - one) == uf_zero && (huge - huge) == uf_zero},
		{"0 * x is 0",
		 zero * huge == uf_zero && uf(-3) * zero == uf_zero},
		{"x + 0 is x", one + zero == one && zero + one == one},
		{"0 orders",
		 zero < one && -one < zero && !(zero < zero) && zero <= zero},
		{"1 / 0 is out of range", uf_recip(zero) > uf(1e10f)},
		{"inf is out of range",
		 uf(INFINITY) > uf(1e10f) && uf(-INFINITY) < uf(-1e10f)},
		{"NaN is out of range",
		 ufabs(uf(NAN)) > uf(1e10f) &&
			 ufabs(uf((double)NAN)) > uf(1e10f)},
		{"out of range stays there",
		 ufabs(uf_recip(zero) * uf(1e-30f)) > uf(1e10f)},
		{"beyond float is inf",
		 isinf((float)(huge * huge)) && isinf((double)uf_recip(zero))},
		{"below float is 0", (float)(uf(1e-30f) * uf(1e-30f)) == 0.0f},
		{"subnormals are 0",
		 uf(1e-40f) == uf_zero && uf(1e-310) == uf_zero},
		{"int of huge saturates",
		 (int)huge == INT32_MAX && (int)-huge == INT32_MIN},
		{"int of INT32_MIN", (int)uf((int)INT32_MIN) == INT32_MIN},
		{"int of INT32_MAX",
		 (double)uf((int)INT32_MAX) == 2147483646.0},
		{"int truncates", (int)uf(-2.75f) == -2 &&
					  (int)uf(2.75f) == 2 &&
					  (int)uf(0.5f) == 0},
		{"sqrt of 0 is 0", usqrt(zero) == zero},
		{"exp out of range",
		 uexp(uf(1e9f)) > uf(1e10f) && uexp(uf(-1e9f)) == zero},
		{"log of 0 is out of range",
		 ulog(zero) < uf(-1e10f) && ulog10(zero) < uf(-1e10f)},
		{"tan of 0 is 0, at the pole out of range",
		 utan(zero) == zero && ufabs(utan(uf(M_PI / 2))) > uf(1e6f)},
		{"pow of 0",
		 upow(zero, uf(2)) == zero && upow(uf(-2), uf(2)) == uf(4)},
		{"sqrt of a negative is out of range",
		 ufabs(usqrt(uf(-1))) > uf(1e10f)},
		{"log just below 1",
		 fabs((double)ulog(uf_norm((1 << 30) - 1, -30)) + 0x1p-30) <
			 0x1p-55},
		{"floor of a negative fraction",
		 ufloor(uf(-0.25f)) == uf(-1) && ufloor(uf(-1e-20f)) == uf(-1)},
		{"fmod keeps x's sign",
		 ufmod(uf(-7), uf(3)) == uf(-1) && ufmod(uf(7), uf(-3)) == uf(1)},
	};
	/* A value born from a NaN or an infinity stays bad through every
	   operation, as IEEE's NaN does; the last is cpow of power 0 */
	uf nan = uf(NAN), inf = uf_recip(zero), b[] = {nan, -nan, inf, -inf};
	for (uf v : b) {
		uf s, c;
		usincos(v, &s, &c);
		uf r[] = {v - v, v + -v, v * zero, zero * v, zero / v,
			  one / v, v / v, uf(1e-30f) * v, usqrt(ufabs(v)),
			  ulog(ufabs(v)), ulog(v), uexp(v), uexp(-v),
			  uatan2(v, one), uatan2(one, v), uatan(v), usin(v),
			  ucos(v), s, c, utan(v), upow(ufabs(v), one),
			  upow(uf(2), v), usinh(v), ucosh(v), utanh(v),
			  ufloor(v), urint(v), ufmod(v, one), ufmod(one, v),
			  uexp(v * uf(0.5f) - v * uf(0.25f)) *
				  ucos(v * uf(0.5f) + uf(2 * M_PI) / zero * zero)};
		for (uf x : r)
			if (!uf_bad(x) && failures++ < 10)
				fprintf(stderr,
					"ufloat_check: a bad value (%g) came "
					"back as %.17g\n",
					(double)v, (double)x);
	}
	for (auto &c : cases)
		if (!c.ok && failures++ < 10)
			fprintf(stderr, "ufloat_check: %s\n", c.what);
}

int main(int argc, char **argv)
{
	const char *env = getenv("UFLOAT_CHECK_CASES");
	long n = argc > 1 ? atol(argv[1]) : env ? atol(env) : 100000;
	edges();
	arithmetic(n);
	trigonometry(n);
	angles(n);
	exponentials(n);
	fused(n);
	whole(n);
	conversions(n);
	if (failures) {
		fprintf(stderr, "ufloat_check: %d mismatches\n", failures);
		return 1;
	}
	printf("ufloat_check: %ld cases per operation agree\n", n);
	return 0;
}
