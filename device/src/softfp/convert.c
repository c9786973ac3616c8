/* convert.c: __extendsfdf2 and __truncdfsf2, float to double and back.
   Normal numbers (and zeros) whose result is normal are done here; the
   rest (subnormals, infinities, NaNs, underflow) goes to soft-fp. */
#include "softfp.h"

static __attribute__((noinline)) double extendsfdf2_special(float a)
{
	u32 x = fbits(a);
	if ((x << 1) == 0)
		return dval((u64)x << 32);
	return __sfp_extendsfdf2(a);
}

double __extendsfdf2(float a)
{
	u32 x = fbits(a), t = x << 1;
	/* The exponent in 1..254: the same bits, rebiased. */
	if (unlikely(t - 0x01000000 >= 0xfe000000u))
		return extendsfdf2_special(a);
	u32 h = (x & SIGN32) | ((t >> 4) + (896 << 20));
	return dval((u64)h << 32 | x << 29);
}

static __attribute__((noinline)) float truncdfsf2_special(double a)
{
	u64 x = dbits(a);
	if (!(x << 1))
		return fval(x >> 32);
	return __sfp_truncdfsf2(a);
}

float __truncdfsf2(double a)
{
	u64 x = dbits(a);
	u32 h = x >> 32, l = x, t = h << 1;
	/* The exponent in 897..1150, a normal float's (254 may still round up
	   to infinity, which the carry below gives): the top bits of the
	   fraction under the rebiased exponent. */
	if (unlikely(t - (897u << 21) >= 254u << 21))
		return truncdfsf2_special(a);
	u32 r = (h & SIGN32) | ((h << 3 | l >> 29) - (896u << 23));
	u32 g = l << 3, up = g >> 31;
	r += up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1)))
		r &= ~1u;
	return fval(r);
}
