/* ufloat.h: an unpacked binary floating-point number for the handheld's
   iteration (device/patches/float-iteration.py), where every IEEE float
   operation is a soft-float call that spends most of its instructions
   packing and unpacking the format. Header-only C++ (no exceptions, RTTI
   or static constructors, nothing of the C++ library); C sees the struct.

   Contract:
   - Value m * 2^e. m is a signed 32-bit mantissa, |m| in [2^29, 2^30),
     29 bits after the leading one (IEEE float has 23); zero is m = 0 with
     e = UF_EZERO, and nothing else: each value has one representation,
     so == compares the fields.
   - Range: e is an int; no operation here takes it anywhere near its
     limits for the iteration's values. There are no infinities, NaNs or
     subnormals: IEEE infinities and NaNs, a division by zero and the
     overflow of exp and pow give a number of magnitude 2^(UF_EHUGE + 29),
     which stays beyond the iteration's bad-value bound (1e10) through
     arithmetic with ordinary numbers; times zero it is zero, and two of
     them (a difference, a quotient) give an ordinary number where IEEE's
     would give a NaN.
     To float and double, a magnitude beyond their range is an infinity,
     one below their normal range zero.
   - Rounding: toward minus infinity (the mantissa's low bits are shifted
     off): +, -, * are within 2^-28 of the exact result relative to the
     larger operand (to the result for *); conversions from float are
     exact, from double and to float and double truncated.
   - Division by a reciprocal, within 2^-27. The elementary functions in
     this arithmetic, within 2^-22 of the true value: sqrt; sin and cos
     absolutely, plus |x| 2^-28 (the argument's own uncertainty), for
     |x| < 2^13, beyond that libm's; atan2 and atan absolutely; exp, log
     and pow relatively, for positive arguments (exp's and pow's plus the
     product's own uncertainty, |y ln x| 2^-28); log and pow of zero and
     negatives are libm's. tan as sin over cos, within
     (2^-21 + |x| 2^-28) / cos^2 x for |x| < 2^13 (an error of the angle
     and the slope there), beyond that libm's; log10 as log times 1/ln 10,
     relatively within 2^-22 + 2^-28. The rest through libm's float
     functions (within float's precision of them).
   tests/device/ufloat_check.cpp checks these against double. */
#ifndef UFLOAT_H
#define UFLOAT_H

#include <stdint.h>

#define UF_EZERO (-(1 << 28))
#define UF_EHUGE (1 << 20)

typedef struct uf uf;
struct uf {
	int32_t m, e;
#ifdef __cplusplus
	uf() = default;
	constexpr uf(int32_t m_, int32_t e_, int) : m(m_), e(e_) {}
	inline uf(float x);
	inline uf(double x);
	inline uf(int x);
	inline explicit operator int() const;
	inline explicit operator float() const;
	inline explicit operator double() const;
#endif
};

#ifdef __cplusplus
#include <math.h>

/* Inline always: a call would cost as much as the operation */
#define UF_INLINE static inline __attribute__((always_inline))
#define UF_INLINE_M inline __attribute__((always_inline))

static constexpr uf uf_zero(0, UF_EZERO, 0);

UF_INLINE uint32_t uf_bits(float x)
{
	uint32_t b;
	__builtin_memcpy(&b, &x, 4);
	return b;
}

/* m * 2^e for any m but INT32_MIN */
UF_INLINE uf uf_norm(int32_t m, int32_t e)
{
	uint32_t a = m < 0 ? -(uint32_t)m : (uint32_t)m;
	if (a == 0)
		return uf_zero;
	int s = __builtin_clz(a) - 2;
	if (s >= 0)
		return uf((int32_t)((uint32_t)m << s), e - s, 0);
	return uf(m >> -s, e - s, 0);
}

UF_INLINE_M uf::uf(float x)
{
	uint32_t b = uf_bits(x), ex = b >> 23 & 0xff;
	int32_t a = (int32_t)((b & 0x7fffff) | 0x800000) << 6;
	if (ex == 0) {
		*this = uf_zero;
		return;
	}
	m = b >> 31 ? -a : a;
	e = ex == 0xff ? UF_EHUGE : (int32_t)ex - 156;
}

UF_INLINE_M uf::uf(double x)
{
	uint64_t b;
	__builtin_memcpy(&b, &x, 8);
	uint32_t hi = (uint32_t)(b >> 32), ex = hi >> 20 & 0x7ff;
	int32_t a = (int32_t)((uint32_t)(b >> 23) & 0x1fffffff) | 0x20000000;
	if (ex == 0) {
		*this = uf_zero;
		return;
	}
	m = hi >> 31 ? -a : a;
	e = ex == 0x7ff ? UF_EHUGE : (int32_t)ex - 1052;
}

UF_INLINE_M uf::uf(int x)
{
	uint32_t a = x < 0 ? -(uint32_t)x : (uint32_t)x;
	if (a < 1u << 30) {
		*this = uf_norm(x, 0);
		return;
	}
	/* the magnitude halved first: the mantissa stays in range */
	*this = uf_norm((int32_t)(a >> 1), 1);
	if (x < 0)
		m = -m;
}

/* Toward zero, as C's conversion; beyond the int range the nearer end */
UF_INLINE_M uf::operator int() const
{
	if (e > 1)
		return m < 0 ? INT32_MIN : INT32_MAX;
	if (e >= 0)
		return m * (1 << e);
	if (e < -30)
		return 0;
	return m < 0 ? -(-m >> -e) : m >> -e;
}

UF_INLINE_M uf::operator float() const
{
	uint32_t a = m < 0 ? -m : m, s = m < 0 ? 0x80000000u : 0, b;
	int32_t ex = e + 156;
	if (m == 0 || ex <= 0)
		b = s;
	else if (ex >= 0xff)
		b = s | 0x7f800000u;
	else
		b = s | (uint32_t)ex << 23 | (a >> 6 & 0x7fffff);
	float f;
	__builtin_memcpy(&f, &b, 4);
	return f;
}

UF_INLINE_M uf::operator double() const
{
	uint32_t a = m < 0 ? -m : m, s = m < 0 ? 0x80000000u : 0, hi;
	int32_t ex = e + 1052;
	uint64_t b;
	if (m == 0 || ex <= 0)
		b = (uint64_t)s << 32;
	else if (ex >= 0x7ff)
		b = (uint64_t)(s | 0x7ff00000u) << 32;
	else {
		hi = s | (uint32_t)ex << 20 | (a >> 9 & 0xfffff);
		b = (uint64_t)hi << 32 | (uint64_t)(a & 0x1ff) << 23;
	}
	double d;
	__builtin_memcpy(&d, &b, 8);
	return d;
}

UF_INLINE uf operator-(uf a)
{
	return uf(-a.m, a.e, 0);
}

UF_INLINE uf operator+(uf a, uf b)
{
	if (a.e < b.e) {
		uf t = a;
		a = b;
		b = t;
	}
	uint32_t d = (uint32_t)(a.e - b.e);
	if (d > 30)
		return a;
	return uf_norm(a.m + (b.m >> d), a.e);
}

UF_INLINE uf operator-(uf a, uf b)
{
	return a + -b;
}

UF_INLINE uf operator*(uf a, uf b)
{
	int64_t p = (int64_t)a.m * b.m;
	int32_t m = (int32_t)(p >> 29), e = a.e + b.e + 29;
	uint32_t u = m < 0 ? -(uint32_t)m : (uint32_t)m;
	if (u >= 1u << 30)
		return uf(m >> 1, e + 1, 0);
	if (u == 0)
		return uf_zero;
	return uf(m, e, 0);
}

/* 1/b, by Newton's iteration from a linear start */
UF_INLINE uf uf_recip(uf b)
{
	if (b.m == 0)
		return uf(1 << 29, UF_EHUGE, 0);
	/* [2^29, 2^30): b' = a / 2^30 in [0.5, 1) */
	uint32_t a = b.m < 0 ? 0u - (uint32_t)b.m : (uint32_t)b.m;
	/* x ~ 1/b' in (1, 2], as x / 2^30: 48/17 - 32/17 b' within 1/17 */
	uint32_t x = 3031741621u - (uint32_t)((uint64_t)a * 2021161081u >> 30);
#pragma GCC unroll 3
	for (int i = 0; i < 3; i++) {
		/* x (2 - b' x): the error squares */
		uint32_t bx =
			(uint32_t)((uint64_t)a * x >> 30); /* b' x, as /2^30 */
		x = (uint32_t)((uint64_t)x * (0x80000000u - bx) >> 30);
	}
	/* x / 2^30 ~ 1/b' in (1, 2]: 1/b = x 2^-30 2^-30 2^-e */
	uf r = uf_norm((int32_t)(x >> 2), -b.e - 58);
	return b.m < 0 ? -r : r;
}

UF_INLINE uf operator/(uf a, uf b)
{
	return a * uf_recip(b);
}

UF_INLINE bool operator==(uf a, uf b)
{
	return a.m == b.m && a.e == b.e;
}
UF_INLINE bool operator!=(uf a, uf b)
{
	return !(a == b);
}
UF_INLINE bool operator<(uf a, uf b)
{
	if ((a.m < 0) != (b.m < 0))
		return a.m < b.m;
	if (a.e != b.e)
		return (a.e < b.e) != (a.m < 0);
	return a.m < b.m;
}
UF_INLINE bool operator>(uf a, uf b)
{
	return b < a;
}
UF_INLINE bool operator<=(uf a, uf b)
{
	return !(b < a);
}
UF_INLINE bool operator>=(uf a, uf b)
{
	return !(a < b);
}

UF_INLINE uf &operator+=(uf &a, uf b)
{
	return a = a + b;
}
UF_INLINE uf &operator-=(uf &a, uf b)
{
	return a = a - b;
}
UF_INLINE uf &operator*=(uf &a, uf b)
{
	return a = a * b;
}
UF_INLINE uf &operator/=(uf &a, uf b)
{
	return a = a / b;
}

/* a * 2^n */
UF_INLINE uf uf_ldexp(uf a, int n)
{
	return a.m ? uf(a.m, a.e + n, 0) : a;
}

UF_INLINE uf ufabs(uf a)
{
	return uf(a.m < 0 ? -a.m : a.m, a.e, 0);
}

/* sqrt: a = w 2^k with w in [1, 2); 1/sqrt(w) by Newton's iteration from
   a linear start, then sqrt(w) = w / sqrt(w), times sqrt(2) for an odd k */
UF_INLINE uf usqrt(uf a)
{
	if (a.m <= 0)
		return a.m == 0 ? a : uf(sqrtf((float)a));
	uint32_t w = (uint32_t)a.m; /* w 2^29 */
	int32_t k = a.e + 29;
	/* y 2^31, within 2 % of 1/sqrt(w) */
	uint32_t y = 2106896207u -
		     (uint32_t)((uint64_t)(w - (1u << 29)) * 1257966796u >> 30);
#pragma GCC unroll 3
	for (int i = 0; i < 3; i++) {
		/* y (3 - w y^2) / 2 */
		uint32_t y2 = (uint32_t)((uint64_t)y * y >> 31);
		uint32_t t = (uint32_t)((uint64_t)w * y2 >> 30);
		y = (uint32_t)((uint64_t)y * (3221225472u - t) >> 31);
	}
	uint32_t r = (uint32_t)((uint64_t)w * y >> 31); /* sqrt(w) 2^29 */
	if (k & 1)
		r = (uint32_t)((uint64_t)r * 3037000500u >> 31);
	return uf_norm((int32_t)r, (k >> 1) - 29);
}

/* sin and cos: Cody-Waite reduction by pi/2 in three parts (exact for
   |x| < 2^13), Cephes' polynomials; other arguments go to libm. */
UF_INLINE bool uf_trig_range(uf x)
{
	return x < uf(8192.0f) && x > uf(-8192.0f);
}

/* r = x - q pi/2, |r| <= pi/4 */
UF_INLINE uf uf_reduce(uf x, int *q)
{
	*q = 0;
	if (!(ufabs(x) > uf(0.78539816339744831f)))
		return x;
	*q = (int)(x * uf(0.63661977236758134f) + uf(x.m < 0 ? -0.5f : 0.5f));
	uf qf = *q;
	return ((x - qf * uf(1.5703125f)) - qf * uf(4.837512969970703125e-4f)) -
	       qf * uf(7.54978995489188216e-8f);
}

/* sin(r) and cos(r) for |r| <= pi/4, z = r^2 */
UF_INLINE uf uf_sinp(uf r, uf z)
{
	return ((uf(-1.9515295891e-4f) * z + uf(8.3321608736e-3f)) * z -
		uf(1.6666654611e-1f)) *
		       z * r +
	       r;
}
UF_INLINE uf uf_cosp(uf z)
{
	return ((uf(2.443315711809948e-5f) * z - uf(1.388731625493765e-3f)) *
			z +
		uf(4.166664568298827e-2f)) *
		       z * z -
	       uf_ldexp(z, -1) + uf(1.0f);
}

static inline void usincos(uf x, uf *s, uf *c)
{
	if (!uf_trig_range(x)) {
		float fs, fc;
		sincosf((float)x, &fs, &fc);
		*s = fs;
		*c = fc;
		return;
	}
	int q;
	uf r = uf_reduce(x, &q), z = r * r, ps = uf_sinp(r, z), pc = uf_cosp(z);
	switch (q & 3) {
	case 0:
		*s = ps;
		*c = pc;
		break;
	case 1:
		*s = pc;
		*c = -ps;
		break;
	case 2:
		*s = -ps;
		*c = -pc;
		break;
	default:
		*s = -pc;
		*c = ps;
		break;
	}
}

/* One of them alone: only the polynomial its quadrant needs */
static inline uf usin(uf x)
{
	if (!uf_trig_range(x))
		return uf(sinf((float)x));
	int q;
	uf r = uf_reduce(x, &q), z = r * r;
	uf v = q & 1 ? uf_cosp(z) : uf_sinp(r, z);
	return q & 2 ? -v : v;
}
static inline uf ucos(uf x)
{
	if (!uf_trig_range(x))
		return uf(cosf((float)x));
	int q;
	uf r = uf_reduce(x, &q), z = r * r;
	uf v = q & 1 ? uf_sinp(r, z) : uf_cosp(z);
	return (q + 1) & 2 ? -v : v;
}

/* atan2 and atan: the angle of the smaller side s over the larger l, by
   pi/4 + atan((s - l)/(s + l)) above tan(pi/8), Cephes' polynomial: one
   division either way */
static inline uf uatan2(uf y, uf x)
{
	uf ay = ufabs(y), ax = ufabs(x);
	bool steep = ay > ax;
	uf s = steep ? ax : ay, l = steep ? ay : ax, t, a = uf_zero;
	if (s > l * uf(0.41421356237309503f)) {
		t = (s - l) / (s + l);
		a = uf(0.78539816339744831f);
	} else
		t = s / l;
	uf z = t * t;
	a += (((uf(8.05374449538e-2f) * z - uf(1.38776856032e-1f)) * z +
	       uf(1.99777106478e-1f)) *
		      z -
	      uf(3.33329491539e-1f)) *
		     z * t +
	     t;
	if (steep)
		a = uf(1.5707963267948966f) - a;
	if (x.m < 0)
		a = uf(3.1415926535897932f) - a;
	return y.m < 0 ? -a : a;
}

UF_INLINE uf uatan(uf x)
{
	return uatan2(x, uf(1.0f));
}

/* ln(x) = k ln 2 + ln(w) with w in [sqrt(1/2), sqrt(2)), by the series
   of 2 atanh((w - 1)/(w + 1)); zero and negatives go to libm */
static inline uf ulog(uf x)
{
	if (x.m <= 0)
		return uf(logf((float)x));
	int32_t k = x.e + 29;
	uf w(x.m, -29, 0);
	if (x.m > 759250125) { /* sqrt(2) 2^29 */
		w.e--;
		k++;
	}
	uf s = (w - uf(1.0f)) / (w + uf(1.0f)), z = s * s;
	uf l = ((((uf(2.0f / 9) * z + uf(2.0f / 7)) * z + uf(2.0f / 5)) * z +
		 uf(2.0f / 3)) *
			z +
		uf(2.0f)) *
	       s;
	return uf(k) * uf(0.69314718055994531) + l;
}

/* e^x = 2^n e^g, g = x - n ln 2 in [-ln(2)/2, ln(2)/2], by Taylor's
   polynomial; beyond 2^20 in the exponent out of range or zero */
static inline uf uexp(uf x)
{
	uf y = x * uf(1.4426950408889634);
	if (y > uf(1 << 20))
		return uf(1 << 29, UF_EHUGE, 0);
	if (y < uf(-(1 << 20)))
		return uf_zero;
	int n = (int)(y + uf(y.m < 0 ? -0.5f : 0.5f));
	uf nf = n, g = (x - nf * uf(0.693145751953125f)) -
		       nf * uf(1.42860682030941723212e-6f);
	uf p = uf(1.0f / 40320);
	p = p * g + uf(1.0f / 5040);
	p = p * g + uf(1.0f / 720);
	p = p * g + uf(1.0f / 120);
	p = p * g + uf(1.0f / 24);
	p = p * g + uf(1.0f / 6);
	p = p * g + uf(0.5f);
	p = p * g + uf(1.0f);
	p = p * g + uf(1.0f);
	return uf_ldexp(p, n);
}

/* tan as sin over cos: libm's tanf is a double polynomial, each of its
   operations a soft-float call */
static inline uf utan(uf x)
{
	if (!uf_trig_range(x))
		return uf(tanf((float)x));
	uf s, c;
	usincos(x, &s, &c);
	return s / c;
}

/* log10 as ln(x) / ln(10); zero and negatives go to libm */
static inline uf ulog10(uf x)
{
	if (x.m <= 0)
		return uf(log10f((float)x));
	return ulog(x) * uf(0.43429448190325182);
}

/* x^y as e^(y ln x) for x > 0; x <= 0 goes to libm (its integer powers) */
static inline uf upow(uf x, uf y)
{
	if (x.m <= 0)
		return uf(powf((float)x, (float)y));
	return uexp(y * ulog(x));
}

/* The rest through libm's float functions */
#define UF_LIBM1(name, f)                                                      \
	UF_INLINE uf name(uf x)                                                \
	{                                                                      \
		return uf(f((float)x));                                        \
	}
#define UF_LIBM2(name, f)                                                      \
	static inline uf name(uf x, uf y)                                      \
	{                                                                      \
		return uf(f((float)x, (float)y));                              \
	}
UF_LIBM1(uacos, acosf)
UF_LIBM1(uasin, asinf)
UF_LIBM1(ufloor, floorf)
UF_LIBM1(uceil, ceilf)
UF_LIBM1(usinh, sinhf)
UF_LIBM1(ucosh, coshf)
UF_LIBM1(utanh, tanhf)
UF_LIBM1(utrunc, truncf)
UF_LIBM1(urint, rintf)
UF_LIBM2(ufmod, fmodf)
#undef UF_LIBM1
#undef UF_LIBM2

#endif
#endif
