/* softfp_bench: one soft-float routine called over and over on everyday
   operands (normal numbers, exponents within 20 of 1's, random fractions),
   for device/tools/bench-softfp to count under qemu.

     softfp_bench ROUTINE none|fast|softfp

   none calls a function that does nothing with the operands, for the cost
   of the loop; fast is device/src/softfp's routine, softfp GCC's
   (__sfp_...). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Looks up one routine and one of its three variants in a table, fills arrays with operands, then
   calls the choice through a pointer over those arrays, 20 rounds of 4096. The operands come from
   a generator with a fixed start and are made in full before the timed loop, whichever routine is
   named, so runs compare like with like. The result bits are added into a sum that is printed at
   the end. */
typedef unsigned long long u64;
typedef unsigned int u32;

double __adddf3(double, double), __sfp_adddf3(double, double);
double __subdf3(double, double), __sfp_subdf3(double, double);
double __muldf3(double, double), __sfp_muldf3(double, double);
float __addsf3(float, float), __sfp_addsf3(float, float);
float __subsf3(float, float), __sfp_subsf3(float, float);
float __mulsf3(float, float), __sfp_mulsf3(float, float);
double __extendsfdf2(float), __sfp_extendsfdf2(float);
float __truncdfsf2(double), __sfp_truncdfsf2(double);

static double dd_none(double a, double b)
{
	(void)b;
	return a;
}
static float ff_none(float a, float b)
{
	(void)b;
	return a;
}
static double fd_none(float a)
{
	/* The bytes are copied because a cast would be a conversion itself, on a soft-float target a
	   call to a routine under test. The zero fills the half of d that the copy leaves. */
	double d = 0;
	memcpy(&d, &a, 4);
	return d;
}
static float df_none(double a)
{
	float f;
	memcpy(&f, &a, 4);
	return f;
}

/* Each row sets just the array that fits its signature and leaves the others null, which is how
   main() tells the kinds apart. The index 0, 1, 2 must match the order of which[]. */
static const struct {
	const char *name;
	double (*dd[3])(double, double);
	float (*ff[3])(float, float);
	double (*fd[3])(float);
	float (*df[3])(double);
} routines[] = {
	{"adddf3", .dd = {dd_none, __adddf3, __sfp_adddf3}},
	{"subdf3", .dd = {dd_none, __subdf3, __sfp_subdf3}},
	{"muldf3", .dd = {dd_none, __muldf3, __sfp_muldf3}},
	{"addsf3", .ff = {ff_none, __addsf3, __sfp_addsf3}},
	{"subsf3", .ff = {ff_none, __subsf3, __sfp_subsf3}},
	{"mulsf3", .ff = {ff_none, __mulsf3, __sfp_mulsf3}},
	{"extendsfdf2", .fd = {fd_none, __extendsfdf2, __sfp_extendsfdf2}},
	{"truncdfsf2", .df = {df_none, __truncdfsf2, __sfp_truncdfsf2}},
};

#define N 4096
#define ROUNDS 20
static double xd[N], yd[N];
static float xf[N], yf[N];

static u64 rng = 1;
static u64 next(void)
{
	u64 z = (rng += 0x9e3779b97f4a7c15ull);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}

int main(int argc, char **argv)
{
	const char *which[] = {"none", "fast", "softfp"};
	/* Both start one past the end, so a wrong argument count skips the searches and lands in the
	   usage message like an unknown name. */
	unsigned r = sizeof routines / sizeof routines[0], w = 3;
	if (argc == 3)
		for (r = 0; r < sizeof routines / sizeof routines[0]; r++)
			if (!strcmp(argv[1], routines[r].name))
				break;
	if (argc == 3)
		for (w = 0; w < 3 && strcmp(argv[2], which[w]); w++)
			;
	if (r == sizeof routines / sizeof routines[0] || w == 3) {
		fprintf(stderr,
			"usage: softfp_bench ROUTINE none|fast|softfp\n");
		return 2;
	}
	for (int i = 0; i < N; i++) {
		u64 d[2];
		u32 f[2];
		for (int k = 0; k < 2; k++) {
			/* The mask keeps sign and fraction and clears the exponent field, which then gets 1003
			   to 1042, so magnitudes run from 2^-20 to just under 2^20. */
			d[k] = (next() & 0x800fffffffffffffull) |
			       (1023 - 20 + next() % 40) << 52;
			f[k] = (u32)(next() & 0x807fffff) |
			       (u32)(127 - 20 + next() % 40) << 23;
		}
		memcpy(&xd[i], &d[0], 8);
		memcpy(&yd[i], &d[1], 8);
		memcpy(&xf[i], &f[0], 4);
		memcpy(&yf[i], &f[1], 4);
	}
	/* Through volatile pointers: nothing is inlined or left out. */
	double (*volatile dd)(double, double) = routines[r].dd[w];
	float (*volatile ff)(float, float) = routines[r].ff[w];
	double (*volatile fd)(float) = routines[r].fd[w];
	float (*volatile df)(double) = routines[r].df[w];
	u64 sum = 0;
	for (int k = 0; k < ROUNDS; k++)
		for (int i = 0; i < N; i++) {
			/* Zeroed because a float result fills only four of the eight bytes. */
			u64 v = 0;
			if (dd) {
				double t = dd(xd[i], yd[i]);
				memcpy(&v, &t, 8);
			} else if (ff) {
				float t = ff(xf[i], yf[i]);
				memcpy(&v, &t, 4);
			} else if (fd) {
				double t = fd(xf[i]);
				memcpy(&v, &t, 8);
			} else {
				float t = df(xd[i]);
				memcpy(&v, &t, 4);
			}
			/* An integer sum adds no soft-float call of its own, and variants that return the same
			   bits print the same sum. */
			sum += v;
		}
	printf("%d calls, sum %llx\n", ROUNDS * N, sum);
	return 0;
}
