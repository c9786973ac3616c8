/* muldf3.c: __muldf3, double times double. Normal operands with a normal
   result are done here in 32-bit words with
   four multiplies; a zero times anything finite is a signed zero; the rest
   (subnormals, infinities, NaNs, underflow) goes to soft-fp. */
#include "softfp.h"

/* A zero, a subnormal, an infinity or a NaN among the operands: a zero
   times a finite number here, the rest in soft-fp. */
static __attribute__((noinline)) double muldf3_special(double a, double b)
{
	u64 x = dbits(a), y = dbits(b);
	u32 xh = x >> 32, xl = x, yh = y >> 32, yl = y;
	if ((!(xh << 1 | xl) && (yh << 1) < 0xffe00000u) ||
	    (!(yh << 1 | yl) && (xh << 1) < 0xffe00000u))
		return dval((u64)((xh ^ yh) & SIGN32) << 32);
	return __sfp_muldf3(a, b);
}

/* The result from the product's top 53 bits (w3 down, from bit s of w2),
   rounded with the bits below (guard bit first) and sticky. */
static inline __attribute__((always_inline)) double
pack(u32 s, u32 w3, u32 w2, u32 w1, u32 sticky, s32 e, u32 sign)
{
	u32 mh = w3 << (32 - s) | w2 >> s, ml = w2 << (32 - s) | w1 >> s,
	    g = w1 << (32 - s);
	u32 up = g >> 31;
	ml += up;
	mh += ml < up;
	/* A tie goes to even. */
	if (unlikely(up && !(g << 1 | sticky)))
		ml &= ~1u;
	u32 rh = sign | (((u32)(e - 1) << 20) + mh);
	return dval((u64)rh << 32 | ml);
}

double __muldf3(double a, double b)
{
	u64 x = dbits(a), y = dbits(b);
	u32 xh = x >> 32, xl = x, yh = y >> 32, yl = y;
	u32 ex = xh >> 20 & 0x7ff, ey = yh >> 20 & 0x7ff;
	if (unlikely(ex - 1 >= 0x7fe || ey - 1 >= 0x7fe))
		return muldf3_special(a, b);
	/* The result's exponent is e or e + 1; at the edges soft-fp decides. */
	s32 e = (s32)(ex + ey) - 1023;
	if (unlikely((u32)(e - 1) >= 0x7fd))
		return __sfp_muldf3(a, b);
	/* The 106-bit product of the significands as they are, in four
	   words w3..w0; its leading bit is bit 105 or 104 (9 or 8 of w3). */
	u32 x1 = (xh & 0xfffff) | 0x100000, y1 = (yh & 0xfffff) | 0x100000;
	u32 sticky, w1, w2, w3;
#ifdef __mips__
	/* GCC adds the partial products with carries of its own; the
	   multiply-add does it in HI:LO (the sums stay under 2^64). */
	u32 t;
	__asm__("multu	%[xl], %[yl]\n\t"
		"mflo	%[s]\n\t"
		"mfhi	%[t]\n\t"
		"mtlo	%[t]\n\t"
		"mthi	$0\n\t"
		"maddu	%[x1], %[yl]\n\t"
		"maddu	%[xl], %[y1]\n\t"
		"mflo	%[w1]\n\t"
		"mfhi	%[t]\n\t"
		"mtlo	%[t]\n\t"
		"mthi	$0\n\t"
		"maddu	%[x1], %[y1]\n\t"
		"mflo	%[w2]\n\t"
		"mfhi	%[w3]"
		: [s] "=&r"(sticky), [t] "=&r"(t), [w1] "=&r"(w1),
		  [w2] "=&r"(w2), [w3] "=&r"(w3)
		: [xl] "r"(xl), [yl] "r"(yl), [x1] "r"(x1), [y1] "r"(y1)
		: "hi", "lo");
#else
	u64 acc = (u64)xl * yl;
	sticky = acc;
	acc = (acc >> 32) + (u64)x1 * yl + (u64)xl * y1;
	w1 = acc;
	acc = (acc >> 32) + (u64)x1 * y1;
	w3 = acc >> 32;
	w2 = acc;
#endif
	/* Constant shifts in each branch are cheaper than variable ones. */
	if (w3 >> 9)
		return pack(21, w3, w2, w1, sticky, e + 1, (xh ^ yh) & SIGN32);
	return pack(20, w3, w2, w1, sticky, e, (xh ^ yh) & SIGN32);
}
