// pocketflame: random fractal flames on a 320x240 display, RETURN for
// another, ESCAPE to end. Start here: main() is the whole program in order,
// and pocketflame.h says which file holds each step.
#include "pocketflame.h"

int main(int, char **)
{
	const bool named = start_up(); // fds, stack, signals, environment
	open_display(named);
	set_mode();
	take_keys();  // a key held down already is no press
	show_title(); // with the empty bar while the palettes are read
	need_palettes();
	workers();        // the library's threads, found out once
	show_new_flame(); // the first, without a key
	key_loop();       // until ESCAPE or a quit from the system
	shut_down();
	return 0;
}
