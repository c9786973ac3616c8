/* muldf3.c: __muldf3, double times double. Normal operands with a normal
   (or overflowing to infinity) result are done here with four 32x32
   multiplies; a zero times anything finite is a signed zero at once; the
   rest (subnormals, infinities, NaNs, underflow) goes to soft-fp. */
#include "softfp.h"

double __muldf3(double a, double b)
{
	u64 x = dbits(a), y = dbits(b);
	u32 ex = (u32)(x >> 52) & 0x7ff, ey = (u32)(y >> 52) & 0x7ff;
	u64 sign = (x ^ y) & SIGN64;
	if (ex - 1 >= 0x7fe || ey - 1 >= 0x7fe) {
		if (((x << 1) == 0 && ey != 0x7ff) || ((y << 1) == 0 && ex != 0x7ff))
			return dval(sign);
		return __sfp_muldf3(a, b);
	}
	/* Both significands left-aligned in 64 bits: the product's top word
	   then holds its leading bit at 63 or 62. */
	u32 x1 = (u32)(x >> 21) | SIGN32, x0 = (u32)x << 11;
	u32 y1 = (u32)(y >> 21) | SIGN32, y0 = (u32)y << 11;
	u64 p00 = (u64)x0 * y0, p01 = (u64)x0 * y1;
	u64 p10 = (u64)x1 * y0, p11 = (u64)x1 * y1;
	u64 t = (p00 >> 32) + (u32)p01 + (u32)p10;
	u64 hi = p11 + (p01 >> 32) + (p10 >> 32) + (t >> 32);
	u32 sticky = (u32)t | (u32)p00;
	s32 e = (s32)(ex + ey) - 1022;
	if (!(hi >> 63)) {
		hi <<= 1;
		e--;
	}
	if ((u32)(e - 1) >= 0x7fe)
		return __sfp_muldf3(a, b);
	u64 m = hi >> 11;
	u32 r = ((u32)hi & 0x7ff) | (sticky != 0);
	m += r + ((u32)m & 1) > 0x400;
	return dval(sign | (((u64)(e - 1) << 52) + m));
}
