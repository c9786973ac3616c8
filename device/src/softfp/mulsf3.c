/* mulsf3.c: __mulsf3, float times float. Normal operands with a normal
   (or overflowing to infinity) result are done here with one 32x32
   multiply; a zero times anything finite is a signed zero; the rest
   (subnormals, infinities, NaNs, underflow) goes to soft-fp. */
#include "softfp.h"

/* A zero, a subnormal, an infinity or a NaN among the operands: a zero
   times a finite number here, the rest in soft-fp. */
static __attribute__((noinline)) float mulsf3_special(float a, float b)
{
	u32 x = fbits(a), y = fbits(b);
	if ((!(x << 1) && (y << 1) < 0xff000000u) ||
	    (!(y << 1) && (x << 1) < 0xff000000u))
		return fval((x ^ y) & SIGN32);
	return __sfp_mulsf3(a, b);
}

float __mulsf3(float a, float b)
{
	u32 x = fbits(a), y = fbits(b);
	u32 ex = x >> 23 & 0xff, ey = y >> 23 & 0xff;
	if (unlikely(ex - 1 >= 0xfe || ey - 1 >= 0xfe))
		return mulsf3_special(a, b);
	u32 sign = (x ^ y) & SIGN32;
	/* Left-aligned significands: the product's top word has its leading
	   bit at 31 or 30. */
	u64 p = (u64)(x << 8 | SIGN32) * (y << 8 | SIGN32);
	u32 hi = p >> 32, sticky = (u32)p;
	s32 e = (s32)(ex + ey) - 126;
	if (!(hi >> 31)) {
		hi <<= 1;
		e--;
	}
	if (unlikely((u32)(e - 1) >= 0xfe))
		return __sfp_mulsf3(a, b);
	u32 m = hi >> 8;
	u32 g = hi << 24, up = g >> 31;
	m += up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1 | sticky)))
		m &= ~1u;
	return fval(sign | (((u32)(e - 1) << 23) + m));
}
