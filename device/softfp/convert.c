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

float __truncdfsf2(double a)
{
	u64 x = dbits(a);
	u32 h = x >> 32, l = (u32)x;
	u32 e = h >> 20 & 0x7ff;
	if ((h << 1 | l) == 0)
		return fval(h);
	/* e - 896 is the float's exponent; 254 may still round up to
	   infinity, which the carry below gives. */
	if (e - 897 >= 254)
		return __sfp_truncdfsf2(a);
	u32 m = ((h & 0xfffff) | 0x100000) << 3 | l >> 29;
	u32 g = l << 3, up = g >> 31;
	m += up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1)))
		m &= ~1u;
	return fval((h & SIGN32) | (((e - 897) << 23) + m));
}
