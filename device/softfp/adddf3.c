/* adddf3.c: __adddf3 and __subdf3. Normal operands (or a zero) with a
   normal result here, in 32-bit words: the larger operand's significand,
   the smaller one's shifted to it, and the bits shifted out kept in a word
   of their own (guard bit first, sticky last). Subnormals, infinities,
   NaNs, overflow and underflow go to soft-fp. */
#include "softfp.h"

/* A zero, a subnormal, an infinity or a NaN among the operands. */
static inline __attribute__((always_inline)) double special(double a, double b, int sub)
{
	u64 x = dbits(a), y = dbits(b) ^ (sub ? SIGN64 : 0);
	if (((x >> 52) & 0x7ff) != 0x7ff && ((y >> 52) & 0x7ff) != 0x7ff) {
		if ((y << 1) == 0) /* -0 only for -0 + -0 */
			return dval((x << 1) == 0 ? x & y : x);
		if ((x << 1) == 0)
			return dval(y);
	}
	return sub ? __sfp_subdf3(a, b) : __sfp_adddf3(a, b);
}

/* Apart, so that the common case needs no stack frame. */
static __attribute__((noinline)) double special_add(double a, double b)
{
	return special(a, b, 0);
}

static __attribute__((noinline)) double special_sub(double a, double b)
{
	return special(a, b, 1);
}

static inline __attribute__((always_inline)) double add(double a, double b, int sub)
{
	u64 x = dbits(a), y = dbits(b);
	u32 xh = x >> 32, xl = x, yh = (y >> 32) ^ (sub ? SIGN32 : 0), yl = y;
	u32 ex = xh >> 20 & 0x7ff, ey = yh >> 20 & 0x7ff;
	if (unlikely(ex - 1 >= 0x7fe || ey - 1 >= 0x7fe))
		return sub ? special_sub(a, b) : special_add(a, b);
	if (ex < ey) {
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
	u32 d = ex - ey, sign = xh & SIGN32;
	u32 sh = (xh & 0xfffff) | 0x100000, sl = xl;
	u32 mh = (yh & 0xfffff) | 0x100000, ml = yl, g = 0;
	if (d) {
		if (d < 32) {
			g = ml << (32 - d);
			ml = ml >> d | mh << (32 - d);
			mh >>= d;
		} else if (d < 55) {
			u32 k = d - 32;
			g = k ? mh << (32 - k) | ml >> k | (ml << (32 - k) != 0) : ml;
			ml = mh >> k;
			mh = 0;
		} else {
			/* Under a quarter of the larger one's last place. */
			return dval((u64)xh << 32 | xl);
		}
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
				return sub ? __sfp_subdf3(a, b) : __sfp_adddf3(a, b);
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
			/* Bring the leading bit to 20 of the high word. */
			int n = sh ? __builtin_clz(sh) - 11 : 21 + __builtin_clz(sl);
			if (n >= 32) {
				sh = sl << (n - 32);
				sl = 0;
			} else if (n) {
				sh = sh << n | sl >> (32 - n);
				sl = sl << n | g >> (32 - n);
				g <<= n;
			}
			e -= n;
			if (unlikely(e < 1))
				return sub ? __sfp_subdf3(a, b) : __sfp_adddf3(a, b);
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
