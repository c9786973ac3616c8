// The handheld program with two ends, for counting its instructions
// (device/bench): with bench_stop=startup it ends as the first flame
// job starts, otherwise as the key loop first takes events, the first flame
// shown.
// The difference of the two counts is the flame. The job runs one worker,
// as on the handheld's single core. _exit: what runs after either end is
// the same in both and would only blur the difference.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "pocketflame.h"

static bool startup_only;

extern "C" {
void __real__Z19render_random_flamev(void);
int __real_SDL_PollEvent(SDL_Event *);

int __wrap_flam3_count_nthreads(void)
{
	return 1;
}

static bool shown; // the first flame; the hook takes events before

void __wrap__Z19render_random_flamev(void)
{
	if (startup_only)
		_exit(0);
	__real__Z19render_random_flamev();
	shown = true;
}

int __wrap_SDL_PollEvent(SDL_Event *e)
{
	if (shown)
		_exit(0);
	return __real_SDL_PollEvent(e);
}
}

int main()
{
	const char *s = getenv("bench_stop");
	startup_only = s && !strcmp(s, "startup");
	return run();
}
