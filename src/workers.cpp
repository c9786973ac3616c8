// How many worker threads the library may start: as many as can run at
// once here, found out once.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "pocketflame.h"

static void *wait_at(void *gate)
{
	pthread_mutex_lock(static_cast<pthread_mutex_t *>(gate));
	pthread_mutex_unlock(static_cast<pthread_mutex_t *>(gate));
	return nullptr;
}

// The library starts its workers without looking at what pthread_create
// says, and then joins the ones that never started: it hangs or crashes
// when the memory or process limit leaves room for fewer. Start as many
// as it will run at once, and give it the number that did start. The
// limits hold for the whole run, and a probe costs a tenth of a flame:
// once is enough.
int workers()
{
	static int started;
	if (started)
		return started;
	int want = flam3_count_nthreads(), n = 0, err = ENOMEM;
	// The render's buffers come on top of the stacks, and the library
	// does not look at what its malloc gives either: the counts
	// accumulate in 9 floats a pixel (a gutter of up to 32 around the
	// frame), and each worker keeps 10,000 points of 4 doubles.
	const size_t buffers = (320 + 64) * (240 + 64) * 9 * sizeof(float) +
			       size_t(want) * 10000 * 4 * sizeof(double);
	void *hold = malloc(buffers + (1 << 20));
	if (!hold)
		die("not enough memory to render a flame: %s",
		    strerror(ENOMEM));
	auto t = static_cast<pthread_t *>(calloc(want, sizeof(pthread_t)));
	static pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
	pthread_mutex_lock(&gate);
	while (t && n < want &&
	       !(err = pthread_create(&t[n], nullptr, wait_at, &gate)))
		n++;
	pthread_mutex_unlock(&gate);
	for (int i = 0; i < n; i++)
		pthread_join(t[i], nullptr);
	free(t);
	free(hold);
	if (n == 0)
		die("cannot start a worker thread: %s", strerror(err));
	return started = n;
}
