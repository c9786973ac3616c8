/* addsf3.c: __addsf3 and __subsf3. Normal operands (or a zero) with a
   normal result here, in 32-bit words; subnormals, infinities, NaNs,
   overflow and underflow go to soft-fp. */
#include "softfp.h"

/* A zero, a subnormal, an infinity or a NaN among the operands. */
static inline __attribute__((always_inline)) float special(float a, float b,
							   int sub)
{
	u32 x = fbits(a), y = fbits(b) ^ (sub ? SIGN32 : 0);
	if ((x >> 23 & 0xff) != 0xff && (y >> 23 & 0xff) != 0xff) {
		if ((y << 1) == 0) /* -0 only for -0 + -0 */
			return fval((x << 1) == 0 ? x & y : x);
		if ((x << 1) == 0)
			return fval(y);
	}
	return sub ? __sfp_subsf3(a, b) : __sfp_addsf3(a, b);
}

/* Apart, so that the common case needs no stack frame. */
static __attribute__((noinline)) float addsf3_special(float a, float b)
{
	return special(a, b, 0);
}

static __attribute__((noinline)) float subsf3_special(float a, float b)
{
	return special(a, b, 1);
}

/* |x| > |y|, exponents d >= 2 apart: then the significand moves by at
   most one place, and the smaller one, aligned, goes straight into x's
   sign, exponent and fraction (a carry out of the fraction is the
   exponent's). g has the bits shifted out, guard bit first: all of them,
   as d < 26. */
static inline __attribute__((always_inline)) float
aligned(u32 x, u32 y, u32 d, int sub, float a, float b)
{
	if (d >= 26) /* under a quarter of x's last place */
		return fval(x);
	u32 m = (y & 0x7fffff) | 0x800000, g = m << (32 - d), r;
	m >>= d;
	if ((s32)(x ^ y) >= 0) {
		r = x + m;
		if ((r ^ x) >> 23) {
			/* The significand carried: one place down. */
			if (unlikely((r << 1) >= 0xff000000u))
				return sub ? __sfp_subsf3(a, b)
					   : __sfp_addsf3(a, b);
			g = g >> 1 | r << 31;
			r = (r & 0xff800000) | (r & 0x7fffff) >> 1;
		}
	} else {
		r = x - m - (g != 0);
		g = -g;
		if ((r ^ x) >> 23) {
			/* It borrowed from the exponent: one place up. */
			r = (r & 0xff800000) | ((r << 1 | g >> 31) & 0x7fffff);
			g <<= 1;
		}
	}
	u32 up = g >> 31;
	r += up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1)))
		r &= ~1u;
	return fval(r);
}

static inline __attribute__((always_inline)) float add(float a, float b,
						       int sub)
{
	u32 x = fbits(a), y = fbits(b) ^ (sub ? SIGN32 : 0);
	u32 ex = x >> 23 & 0xff, ey = y >> 23 & 0xff;
	if (unlikely(ex - 1 >= 0xfe || ey - 1 >= 0xfe))
		return sub ? subsf3_special(a, b) : addsf3_special(a, b);
	/* Apart by 2 or more: each order its own copy, no swapping. */
	if (ex >= ey) {
		if (ex - ey >= 2)
			return aligned(x, y, ex - ey, sub, a, b);
	} else if (ey - ex >= 2) {
		return aligned(y, x, ey - ex, sub, a, b);
	}
	/* Exponents 0 or 1 apart, the significands summed apart from their
	   exponent, with 6 bits below them: this is where the whole result
	   may cancel. */
	if ((x << 1) < (y << 1)) {
		u32 t = x;
		x = y;
		y = t;
		t = ex;
		ex = ey;
		ey = t;
	}
	u32 d = ex - ey;
	u32 mx = ((x & 0x7fffff) | 0x800000) << 6;
	u32 my = ((y & 0x7fffff) | 0x800000) << 6;
	if (d)
		my = my >> d | ((my << (32 - d)) != 0);
	s32 e = ex;
	u32 s;
	if ((s32)(x ^ y) >= 0) {
		s = mx + my;
		if (s >> 30) {
			s = s >> 1 | (s & 1);
			e++;
		}
	} else {
		s = mx - my;
		if (!s)
			return 0.0f;
		int n = __builtin_clz(s) - 2;
		s <<= n;
		e -= n;
	}
	if (unlikely((u32)(e - 1) >= 0xfe))
		return sub ? __sfp_subsf3(a, b) : __sfp_addsf3(a, b);
	u32 m = s >> 6;
	u32 g = s << 26, up = g >> 31;
	m += up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1)))
		m &= ~1u;
	return fval((x & SIGN32) | (((u32)(e - 1) << 23) + m));
}

float __addsf3(float a, float b)
{
	return add(a, b, 0);
}

float __subsf3(float a, float b)
{
	return add(a, b, 1);
}
