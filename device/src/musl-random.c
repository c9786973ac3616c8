/* random(), srandom(), initstate() and setstate() as glibc has them, for the
 * handheld build's musl (it replaces musl's src/prng/random.c).
 *
 * Both libraries run the same additive feedback generator; they differ in
 * how a seed fills the table and in the state's first word. flam3 makes its
 * genomes from random(), so with glibc's seeding `seed=N` gives the same
 * flame on the handheld as on a desktop. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include "lock.h"
#include "fork_impl.h"

static const int degrees[5] = {0, 7, 15, 31, 63};
static const int seps[5] = {0, 3, 1, 3, 1};

/* Until the first call the state is glibc's default: initstate(1, table, 128). */
static uint32_t table[32];
static int fresh = 1;
static int type = 3, n = 31, i = 3, j = 0; /* i: front, j: rear */
static uint32_t *x = table + 1;
static volatile int lock[1];
volatile int *const __random_lockptr = lock;

static uint32_t step(void)
{
	uint32_t k;

	if (n == 0)
		return x[0] = (1103515245 * x[0] + 12345) & 0x7fffffff;
	x[i] += x[j];
	k = x[i] >> 1;
	if (++i == n)
		i = 0;
	if (++j == n)
		j = 0;
	return k;
}

/* Park and Miller's 16807 * x mod (2^31 - 1), then 10 * n steps. */
static void seed(unsigned s)
{
	int32_t w;
	int k;

	if (s == 0)
		s = 1;
	x[0] = s;
	if (n == 0)
		return;
	w = s;
	for (k = 1; k < n; k++) {
		w = 16807 * (w % 127773) - 2836 * (w / 127773);
		if (w < 0)
			w += 2147483647;
		x[k] = w;
	}
	i = seps[type];
	j = 0;
	for (k = 0; k < 10 * n; k++)
		step();
}

static void start(void)
{
	if (fresh) {
		fresh = 0;
		seed(1);
	}
}

/* The first word holds the type and the rear position. */
static void *savestate(void)
{
	x[-1] = n ? 5 * j + type : 0;
	return x - 1;
}

void srandom(unsigned s)
{
	LOCK(lock);
	fresh = 0;
	seed(s);
	UNLOCK(lock);
}

char *initstate(unsigned s, char *state, size_t size)
{
	void *old;

	if (size < 8) {
		errno = EINVAL;
		return 0;
	}
	LOCK(lock);
	start();
	old = savestate();
	type = size < 32 ? 0 : size < 64 ? 1 : size < 128 ? 2 : size < 256 ? 3 : 4;
	n = degrees[type];
	x = (uint32_t *)state + 1;
	seed(s);
	savestate();
	UNLOCK(lock);
	return old;
}

char *setstate(char *state)
{
	void *old;
	int32_t w;

	LOCK(lock);
	start();
	old = savestate(); /* first: state may be the one in use */
	w = *(int32_t *)state;
	if (w % 5 < 0) {
		UNLOCK(lock);
		errno = EINVAL;
		return 0;
	}
	x = (uint32_t *)state + 1;
	type = w % 5;
	n = degrees[type];
	if (n) {
		j = w / 5;
		i = (j + seps[type]) % n;
	}
	UNLOCK(lock);
	return old;
}

long random(void)
{
	long k;

	LOCK(lock);
	start();
	k = step();
	UNLOCK(lock);
	return k;
}
