/* adddf3.c: __adddf3 and __subdf3. Normal operands (or a zero) with a
   normal result here, in 64-bit integers with 9 bits below the significand;
   subnormals, infinities, NaNs, overflow and underflow go to soft-fp. */
#include "softfp.h"

/* x + y in *out, y's sign already flipped for a subtraction; 0 when
   soft-fp must do it. */
static inline int add(u64 x, u64 y, u64 *out)
{
	u32 ex = (u32)(x >> 52) & 0x7ff, ey = (u32)(y >> 52) & 0x7ff;
	if (ex - 1 >= 0x7fe || ey - 1 >= 0x7fe) {
		if (ex == 0x7ff || ey == 0x7ff)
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
		u64 t = x;
		x = y;
		y = t;
		u32 te = ex;
		ex = ey;
		ey = te;
	}
	u32 d = ex - ey;
	if (d >= 55) {
		/* y is under a quarter of x's last place. */
		*out = x;
		return 1;
	}
	u64 mx = ((x & 0xfffffffffffffull) | 0x10000000000000ull) << 9;
	u64 my = ((y & 0xfffffffffffffull) | 0x10000000000000ull) << 9;
	if (d)
		my = my >> d | ((my << (64 - d)) != 0);
	s32 e = ex;
	u64 s;
	if ((s64)(x ^ y) >= 0) {
		s = mx + my;
		if (s >> 62) {
			s = s >> 1 | (s & 1);
			e++;
		}
	} else {
		s = mx - my;
		if (!s) {
			*out = 0;
			return 1;
		}
		int n = clz64(s) - 2;
		s <<= n;
		e -= n;
	}
	if ((u32)(e - 1) >= 0x7fe)
		return 0;
	u64 m = s >> 9;
	u32 r = (u32)s & 0x1ff;
	m += r + ((u32)m & 1) > 0x100;
	*out = (x & SIGN64) | (((u64)(e - 1) << 52) + m);
	return 1;
}

double __adddf3(double a, double b)
{
	u64 r;
	if (add(dbits(a), dbits(b), &r))
		return dval(r);
	return __sfp_adddf3(a, b);
}

double __subdf3(double a, double b)
{
	u64 r;
	if (add(dbits(a), dbits(b) ^ SIGN64, &r))
		return dval(r);
	return __sfp_subdf3(a, b);
}
