/* addsf3.c: __addsf3 and __subsf3. Normal operands (or a zero) with a
   normal result here, in 32-bit integers with 6 bits below the significand;
   subnormals, infinities, NaNs, overflow and underflow go to soft-fp. */
#include "softfp.h"

/* x + y in *out, y's sign already flipped for a subtraction; 0 when
   soft-fp must do it. */
static inline int add(u32 x, u32 y, u32 *out)
{
	u32 ex = x >> 23 & 0xff, ey = y >> 23 & 0xff;
	if (ex - 1 >= 0xfe || ey - 1 >= 0xfe) {
		if (ex == 0xff || ey == 0xff)
			return 0;
		if ((y << 1) == 0) {
			/* Both zero: -0 only for -0 + -0. */
			*out = (x << 1) == 0 ? x & y : x;
			return 1;
		}
		if ((x << 1) == 0) {
			*out = y;
			return 1;
		}
		return 0;
	}
	if ((x << 1) < (y << 1)) {
		u32 t = x;
		x = y;
		y = t;
		t = ex;
		ex = ey;
		ey = t;
	}
	u32 d = ex - ey;
	if (d >= 26) {
		/* y is under a quarter of x's last place. */
		*out = x;
		return 1;
	}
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
		if (!s) {
			*out = 0;
			return 1;
		}
		int n = __builtin_clz(s) - 2;
		s <<= n;
		e -= n;
	}
	if ((u32)(e - 1) >= 0xfe)
		return 0;
	u32 m = s >> 6;
	u32 r = s & 0x3f;
	m += r + (m & 1) > 0x20;
	*out = (x & SIGN32) | (((u32)(e - 1) << 23) + m);
	return 1;
}

float __addsf3(float a, float b)
{
	u32 r;
	if (add(fbits(a), fbits(b), &r))
		return fval(r);
	return __sfp_addsf3(a, b);
}

float __subsf3(float a, float b)
{
	u32 r;
	if (add(fbits(a), fbits(b) ^ SIGN32, &r))
		return fval(r);
	return __sfp_subsf3(a, b);
}
