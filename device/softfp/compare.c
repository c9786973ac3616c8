/* compare.c: the comparisons of doubles and floats (__eqdf2, __ltsf2, ...).
   They return what soft-fp returns: -1, 0 or 1 when ordered; a NaN goes to
   soft-fp, which gives each comparison's own value for unordered. */
#include "softfp.h"

/* Neither operand may be a NaN: the raw bits are ordered as integers, which would rank a NaN like
   a number. */
static inline int cmp64(u64 x, u64 y)
{
	/* Shifting out the sign makes +0 and -0 equal, though their bits differ. */
	if (((x | y) << 1) == 0)
		return 0;
	/* Both negative: more bits mean a lower value, so the order flips; -2.0 (0xc000...) against
	   -1.0 (0xbff0...) gives -1. */
	if ((s64)(x & y) < 0)
		return (x < y) - (x > y);
	/* With at most one sign bit set, signed order is the numeric order. */
	return ((s64)x > (s64)y) - ((s64)x < (s64)y);
}

static inline int cmp32(u32 x, u32 y)
{
	if (((x | y) << 1) == 0)
		return 0;
	if ((s32)(x & y) < 0)
		return (x < y) - (x > y);
	return ((s32)x > (s32)y) - ((s32)x < (s32)y);
}

/* Without its sign an infinity equals the bound exactly, so the strict test leaves infinities to
   the integer comparison. */
#define NAN64(x) (((x) << 1) > 0xffe0000000000000ull)
#define NAN32(x) (((x) << 1) > 0xff000000u)

/* With eq set, -1 becomes 1, so unequal operands give 1 in either order. */
#define DF(name, eq)                                                   \
	int __##name(double a, double b)                               \
	{                                                              \
		u64 x = dbits(a), y = dbits(b);                        \
		if (NAN64(x) || NAN64(y))                              \
			return __sfp_##name(a, b);                     \
		int c = cmp64(x, y);                                   \
		return eq ? c != 0 : c;                                \
	}
#define SF(name, eq)                                                   \
	int __##name(float a, float b)                                 \
	{                                                              \
		u32 x = fbits(a), y = fbits(b);                        \
		if (NAN32(x) || NAN32(y))                              \
			return __sfp_##name(a, b);                     \
		int c = cmp32(x, y);                                   \
		return eq ? c != 0 : c;                                \
	}

DF(eqdf2, 1)
DF(nedf2, 1)
DF(gedf2, 0)
DF(gtdf2, 0)
DF(ledf2, 0)
DF(ltdf2, 0)
SF(eqsf2, 1)
SF(nesf2, 1)
SF(gesf2, 0)
SF(gtsf2, 0)
SF(lesf2, 0)
SF(ltsf2, 0)
