// The key loop, and what the keys and the system ask for.
#include <csignal>

#include "pocketflame.h"

// What the keys and the system have asked for. SDL's queue holds 128
// events, a key press and its release are two, and it drops what does not
// fit, ESCAPE too: so every event is counted here as SDL takes it in and
// never queued. A quit from the system (SIGINT, SIGTERM, the window
// closed) ends the program at once; ESCAPE waits for the RETURNs before it.
static int returns;
static bool escape, exposed;
static volatile sig_atomic_t stop;

// RETURN and ESCAPE held down since before the window came: no press
// until let go. SDL 1.2 sends nothing for such a key, sdl12-compat a press
// at its first repeat.
static bool held_return, held_escape;

static int SDLCALL take(const SDL_Event *e)
{
	const bool down = e->type == SDL_KEYDOWN, up = e->type == SDL_KEYUP;
	SDLKey k = down || up ? e->key.keysym.sym : SDLK_UNKNOWN;
	if (k == SDLK_RETURN || k == SDLK_ESCAPE) {
		bool &held = k == SDLK_RETURN ? held_return : held_escape;
		if (up)
			held = false;
		if (up || held)
			return 0;
	}
	if (k == SDLK_RETURN)
		returns++;
	else if (k == SDLK_ESCAPE)
		escape = true;
	else if (e->type == SDL_QUIT)
		stop = 1;
	else if (e->type == SDL_VIDEOEXPOSE)
		exposed = true;
	return 0;
}

void take_keys()
{
	held_return = key_down(SDLK_RETURN);
	held_escape = key_down(SDLK_ESCAPE);
	SDL_SetEventFilter(take);
}

void quit_from_system()
{
	stop = 1;
}

// Pumping runs take() on what has arrived; what is pushed into the queue
// comes out here.
static void take_events()
{
	SDL_Event e;
	while (SDL_PollEvent(&e))
		take(&e);
	take_x();
	// sdl12-compat leaves an uncovered window black.
	if (exposed) {
		exposed = false;
		SDL_Flip(screen);
	}
}

// The progress hook asks this while a render runs: the events come in
// every 10 ms, so that a quit from the system ends the render at once and
// no key is lost however long it takes. Never inlined: the handheld's
// benchmarks count its calls.
__attribute__((noinline)) bool quit_asked()
{
	static Uint32 taken;
	Uint32 now = SDL_GetTicks();
	if (!stop && now - taken >= 10) {
		taken = now;
		take_events();
	}
	return stop;
}

// While the palettes are read no flame is shown, and none is asked for
// until a RETURN comes: ESCAPE then ends the program as a quit does, and a
// pipe that never writes does not hold it.
bool leave_asked()
{
	if (!quit_asked() && escape && !returns)
		stop = 1;
	return stop;
}

void show_new_flame()
{
	render_random_flame();
	if (stop)
		return; // abandoned
	put_render(screen);
	SDL_Flip(screen);
	put_render(flame);
}

// RETURNs pressed before or after ESCAPE all render before it quits. SDL
// 1.2 has no wait that a signal ends, and its own waits in steps of 10 ms.
void key_loop()
{
	while (!stop) {
		take_events();
		if (stop)
			break;
		if (returns > 0) {
			returns--;
			show_new_flame();
		} else if (escape) {
			break;
		} else {
			SDL_Delay(10);
		}
	}
	// As at the start, for a program run again in this process (the
	// tests and the benches do).
	returns = 0;
	escape = exposed = false;
	stop = 0;
}
