/* ufloat.h: an unpacked binary floating-point number for the handheld's
   iteration (device/tools/float-iteration.py), where every IEEE float
   operation is a soft-float call that spends most of its instructions
   packing and unpacking the format. Header-only C++ (no exceptions, RTTI
   or static constructors, nothing of the C++ library); C sees the struct.

   Contract:
   - Value m * 2^e. m is an int32_t with |m| in [2^29, 2^30): 30
     significant bits (IEEE float has 24); e is an int. Zero is m = 0
     with e = UF_EZERO, and nothing else: each value has one
     representation, so == compares the fields.
   - Range: ordinary values have e below UF_EBAD (2^19), magnitudes far
     beyond double's. There are no infinities, subnormals or NaNs, but a
     bad value: m = +-2^29 with e = UF_EHUGE, or any e >= UF_EBAD. IEEE
     infinities and NaNs, a division by zero, the overflow of exp and pow
     and libm's NaNs give one. A bad value stays bad: through +, -, *, /
     with anything (zero among them: bad - bad and bad * 0 are bad), and
     through every function here, so that a point born from a NaN or an
     infinity is beyond the iteration's bad-value bound (1e10) and is
     discarded, as on IEEE. (IEEE's 1/inf = 0 is bad here too.)
     To float and double, a magnitude beyond their range is an infinity,
     one below their normal range zero. From float and double, any IEEE
     value: zero and subnormals give zero, infinities and NaNs a bad value.
   - Rounding: +, -, * round toward minus infinity (the mantissa's low
     bits are shifted off) and are within 2^-28 of the exact result
     relative to the larger operand (to the result for *). Conversions
     truncate toward zero: from float exact, from double to 30 bits, to
     float to 24 bits, to double exact; to int as C's cast, saturated.
   - Division by a reciprocal, within 2^-27. sqrt within 2^-27.
   - The elementary functions, in whole numbers with small tables:
     sin and cos absolutely within 2^-26 + |x| 2^-28 (the argument's own
     uncertainty) for |x| < 2^13, beyond that libm's; atan2 and atan
     absolutely within 2^-26; exp relatively within 2^-26 + |x| 2^-28;
     log relatively within 2^-26 for positive arguments (near 1 too:
     w - 1 is exact); pow relatively within 2^-25 + |y ln x| 2^-25; sinh,
     cosh and tanh relatively within 2^-25 + |x| 2^-27; log and pow of
     zero and negatives are libm's. tan as sin over cos, within
     (2^-25 + |x| 2^-28) / cos^2 x for |x| < 2^13, beyond that libm's;
     log10 as log times 1/ln 10, relatively within 2^-25. floor, ceil,
     trunc and rint (to even) are exact, and so is fmod for x/y below
     2^64 (beyond, libm's float fmod). acos and asin through
     libm's float functions (within float's precision of them).
   - uf_affine, a x + b y + c in one sum: within 2^-24 of the exact
     result relative to the largest term. usinhcosh gives usinh's and
     ucosh's values, from one exp.
   tests/device/ufloat_check.cpp checks these against double, over
   arbitrary IEEE values for the conversions. */
#ifndef UFLOAT_H
#define UFLOAT_H

#include <stdint.h>

#define UF_EZERO (-(1 << 28))
#define UF_EHUGE (1 << 20)
#define UF_EBAD (1 << 19)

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

/* To double, for C too (the iteration's points are stored as doubles) */
static inline double uf_double(uf x)
{
	uint32_t a = x.m < 0 ? -(uint32_t)x.m : (uint32_t)x.m, hi;
	uint32_t s = x.m < 0 ? 0x80000000u : 0;
	int32_t ex = x.e + 1052;
	uint64_t b;
	if (x.m == 0 || ex <= 0)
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

#ifdef __cplusplus
#include <math.h>

/* Inline always: a call would cost as much as the operation */
#define UF_INLINE static inline __attribute__((always_inline))
#define UF_INLINE_M inline __attribute__((always_inline))

static constexpr uf uf_zero(0, UF_EZERO, 0);
static constexpr uf uf_huge(1 << 29, UF_EHUGE, 0);

UF_INLINE bool uf_bad(uf a)
{
	return a.e >= UF_EBAD;
}

UF_INLINE uint32_t uf_bits(float x)
{
	uint32_t b;
	__builtin_memcpy(&b, &x, 4);
	return b;
}

/* m * 2^e for any m but INT32_MIN; a bad e stays bad when m cancels.
   With z = clz |m| in 1 .. 31 the shift is m << (z - 2), or m >> 1 for
   z = 1: both are (m << (z - 1)) >> 1, without a branch */
UF_INLINE uf uf_norm(int32_t m, int32_t e)
{
	uint32_t a = m < 0 ? -(uint32_t)m : (uint32_t)m;
	if (__builtin_expect(a == 0, 0))
		return e >= UF_EBAD ? uf_huge : uf_zero;
	int z = __builtin_clz(a);
	return uf((int32_t)((uint32_t)m << (z - 1)) >> 1, e + 2 - z, 0);
}

/* a * 2^e for an a below 2^31 and an ordinary e */
UF_INLINE uf uf_normu(uint32_t a, int32_t e)
{
	if (__builtin_expect(a == 0, 0))
		return uf_zero;
	int z = __builtin_clz(a);
	return uf((int32_t)(a << (z - 1) >> 1), e + 2 - z, 0);
}

/* v * 2^e for a 64-bit v, its magnitude truncated. A high word of 1 to
   2^29 - 1 (log's common case) in 32-bit shifts, whose counts are then
   all in 1 .. 31 (GCC's 64-bit shift is longer) */
UF_INLINE uf uf_norm64(int64_t v, int32_t e)
{
	uint64_t a = v < 0 ? -(uint64_t)v : (uint64_t)v;
	uint32_t hi = (uint32_t)(a >> 32), lo = (uint32_t)a, m;
	int s;
	if (hi - 1 < (1u << 29) - 1) {
		int z = __builtin_clz(hi);
		s = 34 - z;
		m = hi << (z - 2) | lo >> s;
	} else {
		if (a == 0)
			return uf_zero;
		s = 34 - __builtin_clzll(a);
		m = s >= 0 ? (uint32_t)(a >> s) : (uint32_t)a << -s;
	}
	return uf(v < 0 ? -(int32_t)m : (int32_t)m, e + s, 0);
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
	return uf_double(*this);
}

UF_INLINE uf operator-(uf a)
{
	return uf(-a.m, a.e, 0);
}

/* Either side the larger: no swap of the operands */
UF_INLINE uf operator+(uf a, uf b)
{
	int32_t d = a.e - b.e;
	if (d >= 0) {
		if (d > 30)
			return a;
		return uf_norm(a.m + (b.m >> d), a.e);
	}
	if (d < -30)
		return b;
	return uf_norm(b.m + (a.m >> -d), b.e);
}

UF_INLINE uf operator-(uf a, uf b)
{
	return a + -b;
}

/* The mantissas' product in MIPS32's one mult, unless both are
   constants: from C, GCC multiplies a mantissa from a merge of paths in
   64 x 64 bits (three products and their sums), and one by a constant in
   a dozen shifts and adds; and an empty asm that hides the operands costs
   a copy of each that is used again */
UF_INLINE int64_t uf_mul64(int32_t a, int32_t b)
{
#if defined(__mips__) && !defined(__mips64)
	if (!__builtin_constant_p(a) || !__builtin_constant_p(b)) {
		int64_t p;
		__asm__("mult %1,%2" : "=x"(p) : "r"(a), "r"(b));
		return p;
	}
#endif
	return (int64_t)a * b;
}

/* b times a constant power of two, 2^29 s 2^e for s = +-1: exact, the
   same as the product's general path gives */
UF_INLINE uf uf_mulpow2(uf b, int32_t s, int32_t e)
{
	e += b.e + 29;
	if (b.m == 0)
		return e >= UF_EZERO + UF_EBAD ? uf_huge : uf_zero;
	return uf(s < 0 ? -b.m : b.m, e, 0);
}

/* |m| in [2^29, 2^31), or 0: it is in range when m + 2^30 is in
   [1, 2^31), else one bit too long, without a branch */
UF_INLINE uf operator*(uf a, uf b)
{
	if (__builtin_constant_p(a.m) && (a.m == 1 << 29 || a.m == -(1 << 29)))
		return uf_mulpow2(b, a.m, a.e);
	if (__builtin_constant_p(b.m) && (b.m == 1 << 29 || b.m == -(1 << 29)))
		return uf_mulpow2(a, b.m, b.e);
	int64_t p = uf_mul64(a.m, b.m);
	int32_t m = (int32_t)(p >> 29), e = a.e + b.e + 29;
	if (__builtin_expect(m == 0, 0)) /* a zero; times a bad value, bad */
		return e >= UF_EZERO + UF_EBAD ? uf_huge : uf_zero;
	int c = (int32_t)((uint32_t)m + (1u << 30)) <= 0;
	return uf(m >> c, e + c, 0);
}

/* The same for unsigned mantissas and fractions: multu */
UF_INLINE uint64_t uf_mulu64(uint32_t a, uint32_t b)
{
#if defined(__mips__) && !defined(__mips64)
	if (!__builtin_constant_p(a) || !__builtin_constant_p(b)) {
		uint64_t p;
		__asm__("multu %1,%2" : "=x"(p) : "r"(a), "r"(b));
		return p;
	}
#endif
	return (uint64_t)a * b;
}

/* The high halves of 32 x 32 bit products, unsigned and signed (one
   instruction and a move on MIPS32: shifts by 32 cost nothing), and a
   signed product shifted */
UF_INLINE uint32_t uf_mulhi(uint32_t a, uint32_t b)
{
	return (uint32_t)((uint64_t)a * b >> 32);
}
UF_INLINE int32_t uf_mulhs(int32_t a, int32_t b)
{
	return (int32_t)((int64_t)a * b >> 32);
}
UF_INLINE int32_t uf_muls(int32_t a, int32_t b, int s)
{
	return (int32_t)((int64_t)a * b >> s);
}

/* 1/b' for b' = a/2^30 in [0.5, 1), as Q30: at the middles of 256 steps
   of b', within 2^-9 */
struct uf_reciptab_t {
	uint32_t v[256];
};
constexpr uf_reciptab_t uf_make_reciptab()
{
	uf_reciptab_t t{};
	for (int i = 0; i < 256; i++)
		t.v[i] = (uint32_t)(1073741824.0 / (0.5 + (i + 0.5) / 512) + 0.5);
	return t;
}
static constexpr uf_reciptab_t uf_reciptab = uf_make_reciptab();

/* 1/b' as Q30 for a = b' 2^30 in [2^29, 2^30): the table's start, then
   Newton's iteration x (2 - b' x) twice, the error squaring each time */
UF_INLINE uint32_t uf_recip30(uint32_t a)
{
	uint32_t x = uf_reciptab.v[a >> 21 & 0xff];
#pragma GCC unroll 2
	for (int i = 0; i < 2; i++) {
		/* b' x as Q30, then x (2 - b' x): x stays below 2^31 */
		uint32_t bx = uf_mulhi(a << 2, x);
		x = uf_mulhi(x << 1, (0x80000000u - bx) << 1);
	}
	return x;
}

/* 1/b */
UF_INLINE uf uf_recip(uf b)
{
	if (b.m == 0 || uf_bad(b))
		return uf_huge;
	uint32_t a = b.m < 0 ? 0u - (uint32_t)b.m : (uint32_t)b.m;
	/* x / 2^30 ~ 1/b' in (1, 2]: 1/b = x 2^-30 2^-30 2^-e; x/4 is in
	   [2^28, 2^29] (every a tried): one bit to shift, or none at 2^29 */
	uint32_t x = uf_recip30(a) >> 2, c = x >> 29;
	uf r((int32_t)(x << (1 - c)), -b.e - 59 + (int32_t)c, 0);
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

/* The functions GCC keeps out of line take and give their numbers in
   registers: an argument of struct type is stored to the stack on entry,
   and a result of struct type goes back through memory, where a uint64_t
   comes back in two registers */
typedef uint64_t uf_reg;
UF_INLINE uf_reg uf_put(uf a)
{
	return (uint64_t)(uint32_t)a.e << 32 | (uint32_t)a.m;
}
UF_INLINE uf uf_get(uf_reg r)
{
	return uf((int32_t)(uint32_t)r, (int32_t)(r >> 32), 0);
}

/* The tables, made by the compiler: Taylor's series in double, which
   is exact to far below the tables' last bit */
constexpr double uf_cx_sin(double x)
{
	double t = x, s = 0;
	for (int i = 1; i < 40; i += 2) {
		s += t;
		t *= -x * x / ((i + 1) * (i + 2));
	}
	return s;
}
constexpr double uf_cx_exp(double x)
{
	double t = 1, s = 0;
	for (int i = 1; i < 40; i++) {
		s += t;
		t *= x / i;
	}
	return s;
}
/* ln(1 + c) = 2 atanh(c / (2 + c)) */
constexpr double uf_cx_log1p(double c)
{
	double s = c / (2 + c), t = s, r = 0;
	for (int i = 1; i < 80; i += 2) {
		r += t / i;
		t *= s * s;
	}
	return 2 * r;
}

/* sqrt(w) at the middles of 256 steps of w in [1, 2), and its first two
   derivatives over 1 and 2: 1/(2 sqrt w) and -1/(8 w sqrt w). Each
   step's numbers side by side (and the tables below too): one address for
   them all */
struct uf_sqrttab_t {
	struct {
		int32_t s, d1, d2, pad; /* Q30, Q31, Q31 */
	} v[256];
};
constexpr double uf_cx_sqrt(double w)
{
	double r = w;
	for (int i = 0; i < 60; i++)
		r = (r + w / r) / 2;
	return r;
}
constexpr uf_sqrttab_t uf_make_sqrttab()
{
	uf_sqrttab_t t{};
	for (int i = 0; i < 256; i++) {
		double w = 1 + (i + 0.5) / 256, r = uf_cx_sqrt(w);
		t.v[i].s = (int32_t)(r * 1073741824.0 + 0.5);
		t.v[i].d1 = (int32_t)(2147483648.0 / (2 * r) + 0.5);
		t.v[i].d2 = -(int32_t)(2147483648.0 / (8 * w * r) + 0.5);
	}
	return t;
}
static constexpr uf_sqrttab_t uf_sqrttab = uf_make_sqrttab();

/* sqrt: a = w 2^k with w in [1, 2); sqrt(w) from the table at w's top 8
   bits by the rest's Taylor polynomial to its square, times sqrt(2) for
   an odd k */
UF_INLINE uf usqrt(uf a)
{
	if (a.m <= 0)
		return a.m == 0 ? a : uf(sqrtf((float)a));
	if (uf_bad(a))
		return a;
	int32_t k = a.e + 29, i = a.m >> 21 & 0xff;
	int32_t d = (a.m & 0x1fffff) - (1 << 20);	 /* Q29 */
	int32_t d2 = uf_mulhs(d * 64, d * 64); /* Q38 */
	uint32_t r = (uint32_t)(uf_sqrttab.v[i].s +
				uf_mulhs(d * 4, uf_sqrttab.v[i].d1) +
				uf_muls(d2, uf_sqrttab.v[i].d2, 39));
	if (k & 1)
		r = uf_mulhi(r << 1, 3037000500u);
	/* r in [2^30 - 1, 2^31) (every mantissa tried): r/2 is in range but
	   at sqrt(1), one below */
	uint32_t c = r >> 30;
	return uf((int32_t)(r >> 1 << (1 - c)), (k >> 1) - 30 + (int32_t)c, 0);
}

/* sin(i pi/2048) as Q30, i = 0 .. 1024: a quarter turn in 1024 steps */
constexpr int32_t uf_cx_sinq(int i)
{
	return (int32_t)(uf_cx_sin(i * 3.14159265358979323846 / 2048) *
				 1073741824.0 +
			 0.5);
}
/* sin and cos of i pi/2048, i = 0 .. 1023, side by side (cos as the
   sine of the rest of the quarter) */
struct uf_sintab_t {
	int32_t v[1024][2];
};
constexpr uf_sintab_t uf_make_sintab()
{
	uf_sintab_t t{};
	for (int i = 0; i < 1024; i++) {
		t.v[i][0] = uf_cx_sinq(i);
		t.v[i][1] = uf_cx_sinq(1024 - i);
	}
	return t;
}
static constexpr uf_sintab_t uf_sintab = uf_make_sintab();

/* sin and cos: the angle in quarter turns as a 32-bit fraction (2/pi to
   32 bits), the table at its top 10 bits, sin and cos of the rest (below
   pi/2048) by their first terms; below 2^-6 Taylor's series in uf, beyond
   2^13 libm's. */
UF_INLINE void uf_sincos(uf x, uf *s, uf *c)
{
	int sh = -x.e; /* |x| = a 2^-sh, sh > 16 */
	if (sh > 35) { /* zero too: its e is UF_EZERO */
		/* |x| < 2^-6: x - x^3/6, 1 - x^2/2 + x^4/24 */
		uf z = x * x;
		*s = x - z * x * uf(0.16666666666666667);
		*c = uf(1.0f) - uf_ldexp(z, -1) + z * z * uf(1.0 / 24);
		return;
	}
	/* t = |x| 2/pi 2^32: q quarter turns and a fraction f; the 64-bit
	   shift in 32-bit halves (GCC's is branch-free and longer) */
	uint32_t sg = (uint32_t)(x.m >> 31), a = ((uint32_t)x.m ^ sg) - sg;
	uint64_t t = uf_mulu64(a, 2734261102u);
	uint32_t th = (uint32_t)(t >> 32), tl = (uint32_t)t, q, f;
	if (sh < 32) {
		q = th >> sh;
		f = th << (32 - sh) | tl >> sh;
	} else {
		q = 0;
		f = th >> (sh - 32);
	}
	int i = (int)(f >> 22);
	/* the rest, h = phi 2^32 for phi = (f mod 2^22) 2^-32 pi/2 */
	uint32_t h = uf_mulhi((f & 0x3fffff) << 10, 3373259426u) >> 9;
	/* cos phi = 1 - phi^2/2 as Q32 (less 2^-32); sin phi = phi (its
	   cube's sixth is below 2^-33); all four products high halves */
	uint32_t cp = 0xffffffffu - (uf_mulhi(h, h) >> 1);
	uint32_t si = (uint32_t)uf_sintab.v[i][0],
		 ci = (uint32_t)uf_sintab.v[i][1];
	/* sin(a + phi) and cos(a + phi) as Q30, both in [0, 2^30] (every f
	   tried); the quadrant swaps them and gives their signs, applied
	   after the normalisation: no magnitudes to take */
	uint32_t vs = uf_mulhi(si, cp) + uf_mulhi(ci, h);
	uint32_t vc = uf_mulhi(ci, cp) - uf_mulhi(si, h);
	uint32_t us = q & 1 ? vc : vs, uc = q & 1 ? vs : vc;
	bool ns = (q >> 1 & 1) != (x.m < 0), nc = (q + 1) >> 1 & 1;
	uf rs = uf_normu(us, -30), rc = uf_normu(uc, -30);
	*s = ns ? -rs : rs;
	*c = nc ? -rc : rc;
}

/* Beyond 2^13, libm's; a bad value stays bad. Apart and cold: the common
   path then needs no stack frame of its own. sin, or cos if want_cos;
   and cos into *c if c. */
__attribute__((noinline, cold)) static uf_reg uf_trig_far(int32_t m, int32_t e,
							  uf *c, int want_cos)
{
	uf x(m, e, 0), fs = uf_huge, fc = uf_huge;
	if (!uf_bad(x)) {
		float s, k;
		sincosf((float)x, &s, &k);
		fs = s;
		fc = k;
	}
	if (c)
		*c = fc;
	return uf_put(want_cos ? fc : fs);
}

/* sin in registers, cos through c */
__attribute__((noinline)) static uf_reg uf_sincos_r(int32_t m, int32_t e, uf *c)
{
	if (e >= 13 - 29)
		return uf_trig_far(m, e, c, 0);
	uf s;
	uf_sincos(uf(m, e, 0), &s, c);
	return uf_put(s);
}

/* One of them alone: the other's few instructions are dropped */
__attribute__((noinline)) static uf_reg uf_sin_r(int32_t m, int32_t e)
{
	if (e >= 13 - 29)
		return uf_trig_far(m, e, 0, 0);
	uf s, c;
	uf_sincos(uf(m, e, 0), &s, &c);
	return uf_put(s);
}
__attribute__((noinline)) static uf_reg uf_cos_r(int32_t m, int32_t e)
{
	if (e >= 13 - 29)
		return uf_trig_far(m, e, 0, 1);
	uf s, c;
	uf_sincos(uf(m, e, 0), &s, &c);
	return uf_put(c);
}

UF_INLINE void usincos(uf x, uf *s, uf *c)
{
	*s = uf_get(uf_sincos_r(x.m, x.e, c));
}
UF_INLINE uf usin(uf x)
{
	return uf_get(uf_sin_r(x.m, x.e));
}
UF_INLINE uf ucos(uf x)
{
	return uf_get(uf_cos_r(x.m, x.e));
}

/* atan(t) and its first two derivatives, 1/(1 + t^2) and
   -t/(1 + t^2)^2, at the middles of 256 steps of t in [0, 1], as Q31 */
struct uf_atantab_t {
	struct {
		int32_t a, d1, d2, pad;
	} v[257];
};
/* atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))), then its series */
constexpr double uf_cx_atan(double t)
{
	double u = t / (1 + uf_cx_sqrt(1 + t * t)), p = u, r = 0;
	for (int i = 1; i < 80; i += 2) {
		r += (i & 2 ? -p : p) / i;
		p *= u * u;
	}
	return 2 * r;
}
constexpr uf_atantab_t uf_make_atantab()
{
	uf_atantab_t t{};
	for (int i = 0; i <= 256; i++) {
		double c = (i + 0.5) / 256, q = 1 + c * c;
		t.v[i].a = (int32_t)(uf_cx_atan(c) * 2147483648.0 + 0.5);
		t.v[i].d1 = (int32_t)(2147483648.0 / q + 0.5);
		t.v[i].d2 = -(int32_t)(c / (q * q) * 2147483648.0 + 0.5);
	}
	return t;
}
static constexpr uf_atantab_t uf_atantab = uf_make_atantab();

/* atan2 and atan: the angle of the smaller side s over the larger l, the
   sides aligned, s/l as Q31 by l's reciprocal, atan(s/l) from the table
   at its top 8 bits by the rest's Taylor polynomial to its square (the
   cube is below 2^-28) */
UF_INLINE uf uf_atan2_body(uf y, uf x)
{
	if (uf_bad(y) || uf_bad(x))
		return uf_huge;
	if (x.m == 0 && y.m == 0)
		return uf_zero;
	uint32_t ay = y.m < 0 ? 0u - (uint32_t)y.m : (uint32_t)y.m;
	uint32_t ax = x.m < 0 ? 0u - (uint32_t)x.m : (uint32_t)x.m;
	bool steep = y.e > x.e || (y.e == x.e && ay > ax);
	uint32_t s = steep ? ax : ay, l = steep ? ay : ax;
	uint32_t d = (uint32_t)(steep ? y.e - x.e : x.e - y.e);
	s = d > 31 ? 0 : s >> d;
	/* t = s/l as Q31: s 2^30 / l = s (1/l') with l' = l/2^30 */
	uint32_t t = uf_mulhi(s << 2, uf_recip30(l)) << 1; /* 1/l' <= 2^31 */
	if (t > 0x80000000u)
		t = 0x80000000u;
	int i = (int)(t >> 23);
	int32_t dt = (int32_t)(t - ((uint32_t)i << 23)) - (1 << 22);
	int32_t dt2 = uf_mulhs(dt * 2, dt);
	int32_t a = uf_atantab.v[i].a + uf_mulhs(dt * 2, uf_atantab.v[i].d1) +
		    uf_mulhs(dt2 * 2, uf_atantab.v[i].d2);
	a >>= 2; /* Q29 */
	if (steep)
		a = 843314857 - a; /* pi/2 */
	if (x.m < 0)
		a = 1686629713 - a; /* pi */
	return uf_norm(y.m < 0 ? -a : a, -29);
}
__attribute__((noinline)) static uf_reg uf_atan2_r(int32_t am, int32_t ae,
						   int32_t bm, int32_t be)
{
	return uf_put(uf_atan2_body(uf(am, ae, 0), uf(bm, be, 0)));
}
UF_INLINE uf uatan2(uf y, uf x)
{
	return uf_get(uf_atan2_r(y.m, y.e, x.m, x.e));
}

UF_INLINE uf uatan(uf x)
{
	return uatan2(x, uf(1.0f));
}

/* ln(1 + c) for c = (j + 1/2)/64 - 19/64 (of j = 0 .. 45), 1/(1 + c),
   c; the two rows about 1 have c = 0, so that there ln(x) is
   ln(1 + t) with t = x - 1 exact */
struct uf_logtab_t {
	struct {
		int64_t l;  /* ln(1 + c) as Q40 */
		uint32_t r; /* 1/(1 + c) as Q30 */
		int32_t c;  /* c as Q31 */
	} v[46];
};
constexpr uf_logtab_t uf_make_logtab()
{
	uf_logtab_t t{};
	for (int j = 0; j < 46; j++) {
		double c = j == 18 || j == 19 ? 0 : (j - 19 + 0.5) / 64;
		double l = uf_cx_log1p(c) * 1099511627776.0;
		t.v[j].l = (int64_t)(l < 0 ? l - 0.5 : l + 0.5);
		t.v[j].r = (uint32_t)(1073741824.0 / (1 + c) + 0.5);
		t.v[j].c = (int32_t)(c * 2147483648.0);
	}
	return t;
}
static constexpr uf_logtab_t uf_logtab = uf_make_logtab();

/* ln(x) = k ln 2 + ln(1 + c) + ln(1 + t), x = 2^k (1 + u) with u in
   [sqrt(1/2) - 1, sqrt(2) - 1) exact as Q31, the row of c by u's top
   bits, t = (u - c)/(1 + c) below 2^-5.5 as Q36, its series to t^5;
   zero and negatives go to libm */
UF_INLINE uf uf_log_body(uf x)
{
	if (x.m <= 0)
		return uf(logf((float)x));
	if (uf_bad(x))
		return x;
	int32_t k = x.e + 29, u;
	if (x.m > 759250125) { /* sqrt(2) 2^29 */
		k++;
		u = (x.m - (1 << 30)) * 2;
	} else
		u = (x.m - (1 << 29)) * 4;
	int j = (u >> 25) + 19;
	int32_t d = u - uf_logtab.v[j].c;
	/* r below 2^31: a signed product, one mult */
	int32_t t = (int32_t)(uf_mul64(d, (int32_t)uf_logtab.v[j].r) >> 25);
	/* p = -t/2 + t^2/3 - t^3/4 + t^4/5 as Q31 */
	int32_t p = uf_muls(t, 429496730, 36) - (1 << 29);
	p = uf_muls(p, t, 36) + 715827883;
	p = uf_muls(p, t, 36) - (1 << 30);
	p = uf_muls(p, t, 36);
	/* ln(1 + t) = t + t p, as Q67 */
	int64_t r = ((int64_t)t << 31) + (int64_t)t * p;
	if (k == 0 && uf_logtab.v[j].l == 0)
		return uf_norm64(r, -67);
	/* k ln 2 + ln(1 + c) + ln(1 + t), as Q40; ln 2 as Q40 is
	   177 2^32 + 0x7217f7d2: one mult and a product for the high word */
	int64_t kl = uf_mul64(k, 0x7217f7d2) + (int64_t)((uint64_t)(k * 177) << 32);
	return uf_norm64(kl + uf_logtab.v[j].l + (r >> 27), -40);
}
__attribute__((noinline)) static uf_reg uf_log_r(int32_t m, int32_t e)
{
	return uf_put(uf_log_body(uf(m, e, 0)));
}
UF_INLINE uf ulog(uf x)
{
	return uf_get(uf_log_r(x.m, x.e));
}

/* 2^(i/256) as Q30, i = 0 .. 255 */
struct uf_exptab_t {
	uint32_t v[256];
};
constexpr uf_exptab_t uf_make_exptab()
{
	uf_exptab_t t{};
	for (int i = 0; i < 256; i++)
		t.v[i] = (uint32_t)(uf_cx_exp(i * 0.69314718055994530942 / 256) *
				    1073741824.0 +
				    0.5);
	return t;
}
static constexpr uf_exptab_t uf_exptab = uf_make_exptab();

/* e^x = 2^n 2^(i/256) e^g: y = x/ln 2 in 32-bit fixed point (1/ln 2 to
   32 bits), n its whole part, i the top 8 bits of its fraction, g the
   rest times ln 2, below 2^-8, and e^g by its series to g^3; beyond 2^20
   in the exponent out of range or zero */
UF_INLINE uf uexp(uf x)
{
	if (x.m == 0)
		return uf(1 << 29, -29, 0);
	if (uf_bad(x) || x.e > -10)
		return uf_bad(x) || x.m > 0 ? uf_huge : uf_zero;
	uint32_t a = x.m < 0 ? 0u - (uint32_t)x.m : (uint32_t)x.m;
	int sh = -x.e - 1;
	if (sh > 63)
		return uf(1.0f) + x;
	/* |y| 2^32, the 64-bit shift in 32-bit halves */
	uint64_t t = uf_mulu64(a, 3098164010u);
	uint32_t th = (uint32_t)(t >> 32), tl = (uint32_t)t, yh, yl;
	if (sh < 32) {
		yh = th >> sh;
		yl = th << (32 - sh) | tl >> sh;
	} else {
		yh = 0;
		yl = th >> (sh - 32);
	}
	int64_t y = (int64_t)((uint64_t)yh << 32 | yl);
	if (x.m < 0)
		y = -y;
	int32_t n = (int32_t)(y >> 32);
	if (n >= 1 << 20 || n < -(1 << 20))
		return n > 0 ? uf_huge : uf_zero;
	uint32_t f = (uint32_t)y;
	/* h = g 2^37, g = (f mod 2^24) 2^-32 ln 2 */
	uint32_t h = uf_mulhi((f & 0xffffff) << 5, 2977044472u);
	uint32_t h2 = uf_mulhi(h, h) >> 5; /* g^2, Q37 */
	/* e^g - 1 as Q37: g + g^2/2 + g^3/6 */
	uint32_t g = h + (h2 >> 1) + uf_mulhi(uf_mulhi(h2, h) >> 5, 715827883u);
	/* 2^(i/256) e^g = T + T (e^g - 1), as Q30 */
	uint32_t tv = uf_exptab.v[f >> 24];
	uint32_t v = tv + (uf_mulhi(tv, g) >> 5);
	if (v >= 1u << 31)
		return uf((int32_t)(v >> 2), n - 28, 0);
	return uf((int32_t)(v >> 1), n - 29, 0);
}

/* tan as sin over cos */
static inline uf utan(uf x)
{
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
UF_INLINE uf uf_pow_body(uf x, uf y)
{
	if (x.m <= 0)
		return uf_bad(y) ? uf_huge : uf(powf((float)x, (float)y));
	return uexp(y * ulog(x));
}
__attribute__((noinline)) static uf_reg uf_pow_r(int32_t am, int32_t ae,
						 int32_t bm, int32_t be)
{
	return uf_put(uf_pow_body(uf(am, ae, 0), uf(bm, be, 0)));
}
UF_INLINE uf upow(uf x, uf y)
{
	return uf_get(uf_pow_r(x.m, x.e, y.m, y.e));
}

/* sinh, cosh and tanh through e^|x|; sinh and tanh below 1/2 by their
   series, where e^x - e^-x would cancel */
UF_INLINE uf uf_sinh_body(uf x)
{
	uf z = x * x;
	if (x.e < -30) /* |x| < 1/2 */
		return x + x * z *
				   (((uf(1.0 / 5040) * z + uf(1.0 / 120)) * z) +
				    uf(1.0 / 6));
	uf e = uexp(ufabs(x)), r = uf_ldexp(e - uf_recip(e), -1);
	return x.m < 0 ? -r : r;
}
__attribute__((noinline)) static uf_reg uf_sinh_r(int32_t m, int32_t e)
{
	return uf_put(uf_sinh_body(uf(m, e, 0)));
}
UF_INLINE uf usinh(uf x)
{
	return uf_get(uf_sinh_r(x.m, x.e));
}
UF_INLINE uf uf_cosh_body(uf x)
{
	uf e = uexp(ufabs(x));
	return uf_ldexp(e + uf_recip(e), -1);
}
__attribute__((noinline)) static uf_reg uf_cosh_r(int32_t m, int32_t e)
{
	return uf_put(uf_cosh_body(uf(m, e, 0)));
}
UF_INLINE uf ucosh(uf x)
{
	return uf_get(uf_cosh_r(x.m, x.e));
}
static inline uf utanh(uf x)
{
	uf z = x * x;
	if (x.e < -32) /* |x| < 1/8 */
		return x -
		       x * z *
			       (((uf(-17.0 / 315) * z + uf(2.0 / 15)) * z) *
				       uf(-1.0f) +
			       uf(1.0 / 3));
	if (uf_bad(x))
		return x;
	/* 1 - 2/(e^2|x| + 1) */
	uf r = uf(1.0f) - uf_ldexp(uf_recip(uexp(uf_ldexp(ufabs(x), 1)) +
					    uf(1.0f)),
				   1);
	return x.m < 0 ? -r : r;
}

/* floor, ceil, trunc and rint on the mantissa's bits: exact */
UF_INLINE uf ufloor(uf x)
{
	if (x.e >= 0)
		return x;
	if (x.e < -30)
		return x.m < 0 ? uf(-(1 << 29), -29, 0) : uf_zero;
	return uf_norm(x.m >> -x.e, 0);
}
UF_INLINE uf uceil(uf x)
{
	return -ufloor(-x);
}
UF_INLINE uf utrunc(uf x)
{
	return x.m < 0 ? -ufloor(-x) : ufloor(x);
}
/* to the nearest, ties to even, as rintf in its default mode */
UF_INLINE uf urint(uf x)
{
	if (x.e >= 0)
		return x;
	if (x.e < -30)
		return uf_zero;
	int s = -x.e;
	int32_t half = 1 << (s - 1), r = (x.m + half) >> s;
	if ((x.m & (2 * half - 1)) == half)
		r &= ~1;
	return uf_norm(r, 0);
}

/* fmod: x - n y with n = trunc(x/y), the remainder of the mantissas by
   long division, exact; quotients beyond 2^64 to libm */
UF_INLINE uf uf_fmod_body(uf x, uf y)
{
	if (uf_bad(x) || uf_bad(y) || y.m == 0)
		return uf_huge;
	if (x.m == 0)
		return x;
	uint32_t r = x.m < 0 ? 0u - (uint32_t)x.m : (uint32_t)x.m;
	uint32_t b = y.m < 0 ? 0u - (uint32_t)y.m : (uint32_t)y.m;
	int n = x.e - y.e;
	if (n < 0 || (n == 0 && r < b))
		return x;
	if (n > 64)
		return uf(fmodf((float)x, (float)y));
	if (r >= b)
		r -= b;
	for (; n > 0; n--) {
		r <<= 1;
		if (r >= b)
			r -= b;
	}
	return uf_norm(x.m < 0 ? -(int32_t)r : (int32_t)r, y.e);
}
__attribute__((noinline)) static uf_reg uf_fmod_r(int32_t am, int32_t ae,
						  int32_t bm, int32_t be)
{
	return uf_put(uf_fmod_body(uf(am, ae, 0), uf(bm, be, 0)));
}
UF_INLINE uf ufmod(uf x, uf y)
{
	return uf_get(uf_fmod_r(x.m, x.e, y.m, y.e));
}

/* The rest through libm's float functions */
#define UF_LIBM1(name, f)                                                      \
	UF_INLINE uf name(uf x)                                                \
	{                                                                      \
		return uf_bad(x) ? x : uf(f((float)x));                        \
	}
UF_LIBM1(uacos, acosf)
UF_LIBM1(uasin, asinf)
#undef UF_LIBM1

/* The iteration's affine maps: the products' high words (|.| <= 2^28)
   and c's mantissa over 4, each shifted to the largest exponent (by at
   most 31: floor), then one normalisation, to the left only: the sum
   stays below 2^30. A bad operand is checked for: a zero product would
   hide it. */
UF_INLINE uf uf_sum3(int32_t u, int32_t eu, int32_t v, int32_t ev, int32_t w,
		     int32_t ew)
{
	int32_t e = eu > ev ? eu : ev;
	e = ew > e ? ew : e;
	uint32_t du = (uint32_t)(e - eu), dv = (uint32_t)(e - ev),
		 dw = (uint32_t)(e - ew);
	int32_t m = (u >> (du > 31 ? 31 : du)) + (v >> (dv > 31 ? 31 : dv)) +
		    (w >> (dw > 31 ? 31 : dw));
	uint32_t a = m < 0 ? 0u - (uint32_t)m : (uint32_t)m;
	if (a == 0)
		return uf_zero;
	int s = __builtin_clz(a) - 2;
	return uf((int32_t)((uint32_t)m << s), e - s, 0);
}

UF_INLINE uf uf_affine(uf a, uf x, uf b, uf y, uf c)
{
	/* bad if any is: some e - UF_EBAD not negative, a clear sign bit
	   in their and (every e is far from int32_t's ends) */
	if (((a.e - UF_EBAD) & (x.e - UF_EBAD) & (b.e - UF_EBAD) &
	     (y.e - UF_EBAD) & (c.e - UF_EBAD)) >= 0)
		return uf_huge;
	return uf_sum3((int32_t)(uf_mul64(a.m, x.m) >> 32), a.e + x.e + 32,
		       (int32_t)(uf_mul64(b.m, y.m) >> 32), b.e + y.e + 32,
		       c.m >> 2, c.e + 2);
}

/* usinh and ucosh of one x, their e^|x| and its reciprocal made once */
static inline void usinhcosh(uf x, uf *s, uf *c)
{
	uf e = uexp(ufabs(x)), r = uf_recip(e);
	*c = uf_ldexp(e + r, -1);
	if (x.e < -30) {
		uf z = x * x;
		*s = x + x * z *
				 (((uf(1.0 / 5040) * z + uf(1.0 / 120)) * z) +
				  uf(1.0 / 6));
	} else {
		uf h = uf_ldexp(e - r, -1);
		*s = x.m < 0 ? -h : h;
	}
}

#endif
#endif
