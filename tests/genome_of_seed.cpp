// For the job tests: prints the genome the job shows for each seed given,
// one job per seed in this one process, each text followed by "--".
#include <cstdio>
#include <cstdlib>

#include "pocketflame.h"
#include "seams.h"

int main(int argc, char **argv)
{
	if (SDL_Init(SDL_INIT_VIDEO) < 0)
		return 1;
	set_mode();
	flame = SDL_CreateRGBSurface(0, 320, 240, 32, 0x00FF0000, 0x0000FF00,
				     0x000000FF, 0);
	if (!flame)
		return 1;
	need_palettes();
	seam.skip_render = true;
	seam.at_render = [](flam3_frame *f, int, int, int) {
		char *s = flam3_print_to_string(&f->genomes[0]);
		printf("%s--\n", s);
		free(s);
	};
	for (int i = 1; i < argc; i++) {
		setenv("seed", argv[i], 1);
		render_random_flame();
	}
	SDL_Quit();
	return 0;
}
