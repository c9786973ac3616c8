/* adddf3.c: __adddf3 and __subdf3. Normal operands (or a zero) with a
   normal result here, in 32-bit words: the larger operand's significand,
   the smaller one's shifted to it, and the bits shifted out kept in a word
   of their own (guard bit first, sticky last). Subnormals, infinities,
   NaNs, overflow and underflow go to soft-fp. */
#include "softfp.h"

/* A zero, a subnormal, an infinity or a NaN among the operands: a zero
   and a finite number here, the rest in soft-fp. */
static inline __attribute__((always_inline)) double special(double a, double b,
							    int sub)
{
	u64 x = dbits(a), y = dbits(b);
	u32 xh = x >> 32, xl = x, yh = (y >> 32) ^ (sub ? SIGN32 : 0), yl = y;
	if (!(yh << 1 | yl)) {
		if (!(xh << 1 | xl)) /* -0 only for -0 + -0 */
			return dval((u64)(xh & yh) << 32);
		if ((xh << 1) < 0xffe00000u)
			return a;
	} else if (!(xh << 1 | xl) && (yh << 1) < 0xffe00000u) {
		return dval((u64)yh << 32 | yl);
	}
	return sub ? __sfp_subdf3(a, b) : __sfp_adddf3(a, b);
}

/* Apart, so that the common case needs no stack frame. */
static __attribute__((noinline)) double adddf3_special(double a, double b)
{
	return special(a, b, 0);
}

static __attribute__((noinline)) double subdf3_special(double a, double b)
{
	return special(a, b, 1);
}

/* y's significand shifted right by d, under x's raw bits: the bits
   shifted out in *g, guard bit first, sticky last. */
static inline __attribute__((always_inline)) void align(u32 *mh, u32 *ml,
							u32 *g, u32 d)
{
	if (d < 32) {
		*g = *ml << (32 - d);
		*ml = *ml >> d | *mh << (32 - d);
		*mh >>= d;
	} else {
		u32 k = d - 32;
		*g = k ? *mh << (32 - k) | *ml >> k | (*ml << (32 - k) != 0)
		       : *ml;
		*ml = *mh >> k;
		*mh = 0;
	}
}

/* |x| > |y|, exponents d >= 2 apart: then the significand moves by at
   most one place, and the
   smaller one, aligned, goes straight into x's sign, exponent and fraction
   (a carry out of the fraction is the exponent's). */
static inline __attribute__((always_inline)) double
aligned(u32 xh, u32 xl, u32 yh, u32 yl, u32 d, int sub, double a, double b)
{
	if (d >= 55) /* under a quarter of x's last place */
		return dval((u64)xh << 32 | xl);
	u32 mh = (yh & 0xfffff) | 0x100000, ml = yl, g;
	align(&mh, &ml, &g, d);
	u32 rh, rl;
	if ((s32)(xh ^ yh) >= 0) {
		rl = xl + ml;
		rh = xh + mh + (rl < ml);
		if ((rh ^ xh) >> 20) {
			/* The significand carried: one place down. */
			if (unlikely((rh << 1) >= 0xffe00000u))
				return sub ? __sfp_subdf3(a, b)
					   : __sfp_adddf3(a, b);
			g = g >> 1 | rl << 31 | (g & 1);
			rl = rl >> 1 | rh << 31;
			rh = (rh & 0xfff00000) | (rh & 0xfffff) >> 1;
		}
	} else {
		u32 b1 = xl < ml, t = xl - ml, b2 = g != 0;
		rl = t - b2;
		rh = xh - mh - b1 - (t < b2);
		g = -g;
		if ((rh ^ xh) >> 20) {
			/* It borrowed from the exponent: one place up (x's
			   exponent was at least 3). */
			rh = (rh & 0xfff00000) |
			     ((rh << 1 | rl >> 31) & 0xfffff);
			rl = rl << 1 | g >> 31;
			g <<= 1;
		}
	}
	u32 up = g >> 31;
	rl += up;
	rh += rl < up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1)))
		rl &= ~1u;
	return dval((u64)rh << 32 | rl);
}

static inline __attribute__((always_inline)) double add(double a, double b,
							int sub)
{
	u64 x = dbits(a), y = dbits(b);
	u32 xh = x >> 32, xl = x, yh = (y >> 32) ^ (sub ? SIGN32 : 0), yl = y;
	u32 ex = xh >> 20 & 0x7ff, ey = yh >> 20 & 0x7ff;
	if (unlikely(ex - 1 >= 0x7fe || ey - 1 >= 0x7fe))
		return sub ? subdf3_special(a, b) : adddf3_special(a, b);
	/* Apart by 2 or more: each order its own copy, no swapping. */
	if (ex >= ey) {
		if (ex - ey >= 2)
			return aligned(xh, xl, yh, yl, ex - ey, sub, a, b);
	} else {
		if (ey - ex >= 2)
			return aligned(yh, yl, xh, xl, ey - ex, sub, a, b);
		u32 t = xh;
		xh = yh;
		yh = t;
		t = xl;
		xl = yl;
		yl = t;
		t = ex;
		ex = ey;
		ey = t;
	}
	u32 d = ex - ey;
	/* Exponents 0 or 1 apart, the significands summed apart from their
	   exponent: this is where the whole result may cancel. */
	u32 sign = xh & SIGN32;
	u32 sh = (xh & 0xfffff) | 0x100000, sl = xl;
	u32 mh = (yh & 0xfffff) | 0x100000, ml = yl, g = 0;
	if (d) {
		g = ml << 31;
		ml = ml >> 1 | mh << 31;
		mh >>= 1;
	}
	s32 e = ex;
	if ((s32)(xh ^ yh) >= 0) {
		sl += ml;
		sh += mh + (sl < ml);
		if (sh >> 21) {
			g = g >> 1 | sl << 31 | (g & 1);
			sl = sl >> 1 | sh << 31;
			sh >>= 1;
			if (unlikely(++e == 0x7ff))
				return sub ? __sfp_subdf3(a, b)
					   : __sfp_adddf3(a, b);
		}
	} else {
		u32 b1 = sl < ml, t = sl - ml, b2 = g != 0;
		sl = t - b2;
		sh -= mh + b1 + (t < b2);
		g = -g;
		if (sh >> 31) {
			/* Same exponents, the second one larger (g is 0). */
			sl = -sl;
			sh = -sh - (sl != 0);
			sign ^= SIGN32;
		}
		if (sh < 0x100000) {
			if (!(sh | sl | g))
				return 0.0;
			/* Bring the leading bit to 20 of the high word; g is
			   0 or its top bit alone here. */
			int n = sh   ? __builtin_clz(sh) - 11
				: sl ? 21 + __builtin_clz(sl)
				     : 53;
			if (n >= 32) {
				u64 v = ((u64)sl << 32 | g) << (n - 32);
				sh = v >> 32;
				sl = v;
				g = 0;
			} else if (n) {
				sh = sh << n | sl >> (32 - n);
				sl = sl << n | g >> (32 - n);
				g <<= n;
			}
			e -= n;
			if (unlikely(e < 1))
				return sub ? __sfp_subdf3(a, b)
					   : __sfp_adddf3(a, b);
		}
	}
	u32 up = g >> 31;
	sl += up;
	sh += sl < up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1)))
		sl &= ~1u;
	u32 rh = sign | (((u32)(e - 1) << 20) + sh);
	return dval((u64)rh << 32 | sl);
}

double __adddf3(double a, double b)
{
	return add(a, b, 0);
}

double __subdf3(double a, double b)
{
	return add(a, b, 1);
}
