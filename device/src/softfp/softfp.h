/* softfp.h: what the handheld's faster soft-float routines share. Each one
   does the common case (normal operands, a normal result) itself and hands
   every other case to GCC's soft-fp routine of the same name with __sfp_ in
   front of it (device/build compiles those from GCC's libgcc), so a result
   is always the one soft-fp would give, bit for bit. The target has no FPU
   and no rounding modes or exception flags: round to nearest, ties to even. */
#ifndef SOFTFP_H
#define SOFTFP_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

#define SIGN64 0x8000000000000000ull
#define SIGN32 0x80000000u

static inline u64 dbits(double a)
{
	u64 x;
	__builtin_memcpy(&x, &a, 8);
	return x;
}

static inline double dval(u64 x)
{
	double a;
	__builtin_memcpy(&a, &x, 8);
	return a;
}

static inline u32 fbits(float a)
{
	u32 x;
	__builtin_memcpy(&x, &a, 4);
	return x;
}

static inline float fval(u32 x)
{
	float a;
	__builtin_memcpy(&a, &x, 4);
	return a;
}

#define unlikely(c) __builtin_expect(!!(c), 0)

/* Leading zeros of a non-zero word (MIPS32 has clz; libgcc's __clzdi2
   would be a call). */
static inline int clz64(u64 x)
{
	u32 h = x >> 32;
	return h ? __builtin_clz(h) : 32 + __builtin_clz((u32)x);
}

/* Hidden: a direct jump, not one through the GOT. */
#pragma GCC visibility push(hidden)
double __sfp_adddf3(double, double);
double __sfp_subdf3(double, double);
double __sfp_muldf3(double, double);
float __sfp_addsf3(float, float);
float __sfp_subsf3(float, float);
float __sfp_mulsf3(float, float);
double __sfp_extendsfdf2(float);
float __sfp_truncdfsf2(double);
#pragma GCC visibility pop

#endif
