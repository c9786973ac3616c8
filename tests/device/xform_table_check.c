/* xform_table_check: the handheld's flam3_create_chaos_distrib (its sums
   in whole numbers, device/patches) against the double loop it stands
   for, entry by entry, over weights drawn to hit what goes wrong: rounding
   ties, zeros, a few xforms and many, every scale
   from subnormal sums to huge ones, and chaos rows.

     xform_table_check [CASES]

   CASES: the argument, else 2000 (seconds under qemu). Status 1 and the
   first mismatches on stderr when a table differs. A different table would
   draw other xforms from the same random numbers. */
#include <flam3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define GRAIN 16384 /* flam3's CHOOSE_XFORM_GRAIN */

static unsigned long long rng = 0x9e3779b97f4a7c15ull;

static unsigned long long next(void)
{
	/* splitmix64 */
	unsigned long long z = (rng += 0x9e3779b97f4a7c15ull);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}

static int below(int n)
{
	return (int)((next() >> 32) * (unsigned)n >> 32);
}

/* A weight of one of the kinds, at a scale of 2^e */
static double weight(int kind, int e)
{
	switch (kind) {
	case 0: /* 53 random bits */
		return ldexp((double)(next() >> 11) + 1.0, e - 53);
	case 1: /* a few bits: sums that tie */
		return ldexp((double)below(8), e - 3);
	case 2:
		return below(3) ? 0.5 : 0.0;
	case 3: /* one bit at the bottom of the sum */
		return ldexp((double)(below(4) * 4 + 1), e - 40);
	case 4: /* 40 bits: the sum's last bit, where steps round, a tie */
		return ldexp((double)(next() >> 24), e - 40);
	default: /* thirds: periodic mantissas */
		return ldexp((double)(below(1000) + 1) / 3.0, e - 10);
	}
}

/* The sum r of the table's loop after m steps of dr, in double */
static double sum_at(double dr, int m)
{
	double r = 0.0;
	while (m-- > 0)
		r += dr;
	return r;
}

/* flam3's loop as the library had it, in double */
static void table(const flam3_genome *cp, int xi, unsigned short *out)
{
	int n = cp->num_xforms - (cp->final_xform_index >= 0), i, j;
	double t, r, dr = 0.0;
	for (i = 0; i < n; i++)
		dr += cp->xform[i].density * (xi >= 0 ? cp->chaos[xi][i] : 1.0);
	dr = dr / GRAIN;
	j = 0;
	t = cp->xform[0].density;
	if (xi >= 0)
		t *= cp->chaos[xi][0];
	r = 0.0;
	for (i = 0; i < GRAIN; i++) {
		while (r >= t) {
			j++;
			if (xi >= 0)
				t += cp->xform[j].density * cp->chaos[xi][j];
			else
				t += cp->xform[j].density;
		}
		out[i] = (unsigned short)j;
		r += dr;
	}
}

int main(int argc, char **argv)
{
	static unsigned short want[GRAIN], got[GRAIN];
	long cases = argc > 1 ? atol(argv[1]) : 2000, c, bad = 0;
	flam3_genome cp;

	for (c = 0; c < cases; c++) {
		int edge = c % 3 == 0;
		int n = edge ? 2 + below(3) : 1 + below(c % 4 ? 6 : 40),
		    kind = below(6), i, k;
		/* steps dr = sum / 16384 from subnormal (the double loop's own
		   way still) to huge */
		int e = c % 50 == 1 ? -1015 : below(400) - 200;
		int xi = edge || below(3) ? -1 : below(n);
		double sum = 0.0;

		memset(&cp, 0, sizeof cp);
		clear_cp(&cp, flam3_defaults_on);
		flam3_add_xforms(&cp, n, 0, 0);
		for (i = 0; i < n; i++) {
			cp.xform[i].density = weight(kind, e);
			for (k = 0; k < n; k++)
				cp.chaos[i][k] = below(4) ? 1.0 : weight(1, 0);
		}
		if (edge) {
			/* the first xform ends where a sum r falls, or next to
			   it, the last takes the rest: an entry that tells each
			   step's rounding (ties among them, with a total of 40
			   bits) */
			double total = ldexp(
				(double)(next() >> (kind == 4 ? 24 : 11) | 1),
				e - 53);
			double w = sum_at(total / GRAIN,
					  GRAIN / 2 + 1 + below(GRAIN / 2 - 1));
			if (below(3))
				w = nextafter(w, below(2) ? 0.0 : total);
			for (i = 0; i < n; i++)
				cp.xform[i].density = 0.0;
			cp.xform[0].density = w;
			cp.xform[n - 1].density =
				total - w; /* exact: w >= total / 2 */
		}
		/* the last weight nonzero: the loop ends within the xforms */
		if (cp.xform[n - 1].density == 0.0)
			cp.xform[n - 1].density = ldexp(1.0, e);
		if (xi >= 0)
			cp.chaos[xi][n - 1] = 1.0;
		for (i = 0; i < n; i++)
			sum += cp.xform[i].density *
			       (xi >= 0 ? cp.chaos[xi][i] : 1.0);
		if (sum > 0.0) {
			table(&cp, xi, want);
			memset(got, 0xff, sizeof got);
			if (flam3_create_chaos_distrib(&cp, xi, got) != 0 ||
			    memcmp(want, got, sizeof want) != 0) {
				for (i = 0; i < GRAIN && want[i] == got[i]; i++)
					;
				if (bad++ < 5)
					fprintf(stderr,
						"xform_table_check: case %ld "
						"(%d xforms, kind %d, 2^%d, "
						"row %d): "
						"entry %d is %d, not %d\n",
						c, n, kind, e, xi, i,
						i < GRAIN ? got[i] : -1,
						i < GRAIN ? want[i] : -1);
			}
		}
		clear_cp(&cp, flam3_defaults_on);
	}
	printf("xform_table_check: %ld cases, %ld tables differ\n", cases, bad);
	return bad != 0;
}
