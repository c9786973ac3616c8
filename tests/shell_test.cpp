// The whole program in this process: keys are pushed into SDL's queue while
// the library renders.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "pocketflame.h"
#include "seams.h"

namespace
{

SDL_Event key(Uint8 type, SDLKey sym)
{
	SDL_Event e{};
	e.type = type;
	e.key.type = type;
	e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
	e.key.keysym.sym = sym;
	return e;
}
const SDL_Event ret = key(SDL_KEYDOWN, SDLK_RETURN),
		esc = key(SDL_KEYDOWN, SDLK_ESCAPE);

SDL_Event quit_event()
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	return e;
}

struct keys_case {
	const char *name;
	std::vector<std::vector<SDL_Event>>
		during; // pushed during render 1, 2, ...
	int flames;
};

const keys_case keys_cases[] = {
	{"escape during the first render", {{esc}}, 1},
	{"each return during a render gives one more flame",
	 {{ret, ret, esc}},
	 3},
	{"a return queued behind escape still gives a flame", {{esc, ret}}, 2},
	{"return after a flame is shown", {{ret}, {esc}}, 2},
	{"releases and other keys change nothing",
	 {{key(SDL_KEYUP, SDLK_RETURN), key(SDL_KEYUP, SDLK_ESCAPE),
	   key(SDL_KEYDOWN, SDLK_SPACE), key(SDL_KEYDOWN, SDLK_q),
	   key(SDL_KEYDOWN, SDLK_KP_ENTER), esc}},
	 1},
	{"closing the window ends the program", {{quit_event()}}, 1},
	{"a quit from the system drops the RETURNs queued before it",
	 {{ret, ret, ret, quit_event()}},
	 1},
};

struct shell : ::testing::Test {
	void SetUp() override
	{
		unsetenv("seed");
		seam = seams();
	}
	void TearDown() override
	{
		seam = seams();
		signal(SIGINT, SIG_DFL);
		signal(SIGTERM, SIG_DFL);
	}
};

TEST_F(shell, key_sequences)
{
	for (const auto &c : keys_cases) {
		SCOPED_TRACE(c.name);
		seam = seams();
		std::vector<Uint32> shown;
		seam.during_render = [&](int n) {
			if (n <= int(c.during.size())) {
				for (SDL_Event e : c.during[n - 1])
					ASSERT_EQ(SDL_PushEvent(&e), 0);
			}
			shown = as_screen(render);
		};
		EXPECT_EQ(whole_program(), 0);
		EXPECT_EQ(seam.renders, c.flames);
		// The last flame was on the screen before the program ended.
		EXPECT_TRUE(seam.display == shown);
	}
}

// The pointer stays hidden over the title and the flames; the worker
// probe runs once, not before every flame (a tenth of a flame each).
TEST_F(shell, no_pointer_and_one_worker_probe_over_three_flames)
{
	std::vector<int> cursor, threads;
	seam.during_render = [&](int n) {
		cursor.push_back(SDL_ShowCursor(SDL_QUERY));
		threads.push_back(seam.threads);
		SDL_Event e = n < 3 ? ret : esc;
		SDL_PushEvent(&e);
	};
	EXPECT_EQ(whole_program(), 0);
	EXPECT_EQ(cursor, std::vector<int>(3, SDL_DISABLE));
	ASSERT_EQ(threads.size(), 3u);
	EXPECT_GT(threads[0], 0);
	EXPECT_EQ(threads[2], threads[0]);
}

// A window closed during a render ends it within 10 ms of the hook's clock:
// the events are taken every 10 ms, not every 100.
TEST_F(shell, a_quit_in_a_render_is_heard_within_10_ms)
{
	static int calls, asked, heard;
	calls = asked = 0;
	heard = -1;
	seam.ticks = 1000;
	seam.at_render = [](flam3_frame *f, int, int, int) {
		f->progress = [](void *p, double fraction, int stage,
				 double eta) {
			seam.ticks++; // each call a millisecond later
			if (++calls == 20) {
				asked = seam.ticks;
				SDL_Event e = quit_event();
				SDL_PushEvent(&e);
			}
			int r = draw_progress(p, fraction, stage, eta);
			if (r && heard < 0)
				heard = seam.ticks;
			return r;
		};
		f->nthreads = 1; // enough calls for the 100 ms to show
	};
	seam.during_render = [](int) { // unheard: the program ends all the same
		SDL_Event e = esc;
		SDL_PushEvent(&e);
	};
	EXPECT_EQ(whole_program(), 0);
	ASSERT_GE(calls, 20);
	ASSERT_GE(heard, 0)
		<< "the render ended unheard after " << calls << " calls";
	EXPECT_LE(heard - asked, 10);
}

// What the progress hook told the library, call by call.
std::vector<int> told;
int told_progress(void *p, double fraction, int stage, double eta)
{
	told.push_back(draw_progress(p, fraction, stage, eta));
	return told.back();
}

TEST_F(shell, a_quit_from_the_system_stops_the_render_and_escape_does_not)
{
	const struct {
		const char *name;
		std::function<void()> ask;
		bool stops;
	} cases[] = {
		{"window closed",
		 [] {
			 SDL_Event e = quit_event();
			 SDL_PushEvent(&e);
			 // The hook takes events in every 10 ms; a render
			 // can be quicker than that.
			 seam.ticks = 1 << 30;
		 },
		 true},
		{"SIGTERM", [] { raise(SIGTERM); }, true},
		{"SIGINT", [] { raise(SIGINT); }, true},
		{"ESCAPE",
		 [] {
			 SDL_Event e = esc;
			 SDL_PushEvent(&e);
		 },
		 false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		seam = seams();
		told.clear();
		std::vector<Uint32> rendered;
		seam.at_render = [&](flam3_frame *f, int, int, int) {
			f->progress = told_progress;
			c.ask();
		};
		seam.during_render = [&](int) { rendered = as_screen(render); };
		EXPECT_EQ(whole_program(), 0);
		EXPECT_EQ(seam.renders, 1);
		ASSERT_FALSE(told.empty());
		// Non-zero once, as the last word, and only for a quit.
		EXPECT_EQ(std::count(told.begin(), told.end(), 1),
			  c.stops ? 1 : 0);
		EXPECT_EQ(std::count(told.begin(), told.end(), 0),
			  std::ptrdiff_t(told.size()) - (c.stops ? 1 : 0));
		if (c.stops) {
			EXPECT_EQ(told.back(), 1);
			// The blue bar of the start is still on the screen.
			EXPECT_EQ(seam.display[230 * 320], 0x000000FFu);
		} else {
			EXPECT_TRUE(seam.display == rendered);
		}
	}
}

// A failure ends the process in die(); on a console a display not given
// back stays in graphics mode with the keyboard raw. The child says at its
// exit how often it gave the display back.
TEST_F(shell, a_failure_gives_the_display_back_before_the_exit)
{
	const struct {
		const char *name, *var, *value, *says;
	} cases[] = {
		{"no display", "SDL_VIDEODRIVER", "nosuchdriver",
		 "cannot open the display"},
		{"no palettes, with the title shown", "flam3_palettes",
		 "/nonexistent/palettes.xml",
		 "no flame palettes could be read"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(
			{
				setenv(c.var, c.value, 1);
				atexit([] {
					fprintf(stderr, "SDL_Quit %d times\n",
						seam.quits);
				});
				whole_program();
			},
			::testing::ExitedWithCode(1),
			std::string("pocketflame: ") + c.says +
				".*\nSDL_Quit 1 times\n$");
	}
}

// A preview hears a quit too: it is abandoned, no other genome is drawn
// and the flame is not rendered.
TEST_F(shell, a_quit_from_the_system_in_a_preview_ends_the_job)
{
	setenv("seed", "63", 1); // four genomes drawn otherwise
	seam.at_preview = [](flam3_frame *, void *) {
		if (seam.previews == 1)
			raise(SIGTERM);
	};
	EXPECT_EQ(whole_program(), 0);
	EXPECT_EQ(seam.previews, 1);
	EXPECT_EQ(seam.renders, 0);
}

TEST_F(shell, title_first_then_each_flame_is_the_next_background)
{
	SDL_Surface *title = IMG_Load(TITLE_PNG);
	ASSERT_TRUE(title) << IMG_GetError();
	std::vector<Uint32> previous;
	std::set<int> flames; // renders done when a genome was drawn
	seam.before_random = [&] {
		if (previous.empty()) {
			// The title, decoded from the real file, is on the
			// screen.
			auto want = as_screen(title);
			for (int i = 0; i < 320 * 240; i++) {
				int y = i / 320;
				if (y < 230 || y > 232) {
					ASSERT_EQ(seam.display[i], want[i])
						<< "pixel " << i;
				}
			}
		} else {
			EXPECT_TRUE(as_screen(flame) == previous);
		}
		flames.insert(seam.renders);
	};
	seam.during_render = [&](int n) {
		previous = as_screen(render);
		SDL_Event e = n < 3 ? ret : esc;
		SDL_PushEvent(&e);
	};
	EXPECT_EQ(whole_program(), 0);
	EXPECT_EQ(flames, std::set<int>({0, 1, 2}));
	SDL_FreeSurface(title);
}

} // namespace
