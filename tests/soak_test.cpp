// A long evening of RETURN presses in one process: a thousand flames, after
// which the process holds no more heap, resident memory or open files than
// after the first hundred.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pocketflame.h"
#include "seams.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();

// Freed blocks wait in a quarantine of 256 MB by default, which a thousand
// flames fill; 16 MB keeps the process small and still holds the last few
// flames' blocks.
extern "C" const char *__asan_default_options()
{
	return "quarantine_size_mb=16";
}
#endif

namespace
{

size_t heap_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
	return __sanitizer_get_current_allocated_bytes();
#else
	return mallinfo2().uordblks;
#endif
}

long resident_kb()
{
	long pages = 0, resident = 0;
	FILE *f = fopen("/proc/self/statm", "r");
	if (f) {
		if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
			resident = 0;
		fclose(f);
	}
	return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int open_files()
{
	int n = 0;
	DIR *d = opendir("/proc/self/fd");
	while (d && readdir(d))
		n++;
	if (d)
		closedir(d);
	return n;
}

SDL_Event key(SDLKey sym)
{
	SDL_Event e{};
	e.type = e.key.type = SDL_KEYDOWN;
	e.key.state = SDL_PRESSED;
	e.key.keysym.sym = sym;
	return e;
}

struct sample {
	size_t heap;
	long rss;
	int files;
};

TEST(soak, a_thousand_flames_keep_memory_and_open_files_flat)
{
	constexpr int flames = 1000, settled = 100;
	std::vector<sample> s;
	seam = seams();
	seam.during_render = [&](int n) {
		if (n >= settled && n % 10 == 0)
			s.push_back(
				{heap_bytes(), resident_kb(), open_files()});
		SDL_Event e = key(n < flames ? SDLK_RETURN : SDLK_ESCAPE);
		SDL_PushEvent(&e);
	};
	EXPECT_EQ(whole_program(), 0);
	EXPECT_EQ(seam.renders, flames);
	ASSERT_EQ(s.size(), 91u);

	// The resident size swings with what the allocator holds at the
	// moment, and steps up by a few MB as its free space breaks up:
	// compare the peaks of the first and the second half. Under
	// AddressSanitizer it also holds the sanitizer's own mappings, which
	// climb by some 10 KB a flame with the heap flat: there it is only
	// printed.
	auto rss = [](const sample &a, const sample &b) {
		return a.rss < b.rss;
	};
	auto mid = s.begin() + s.size() / 2;
	long first = std::max_element(s.begin(), mid, rss)->rss;
	long second = std::max_element(mid, s.end(), rss)->rss;
	printf("flames %d to %d: heap %zu to %zu bytes, resident at most "
	       "%ld kB in the first half and %ld in the second, open files %d "
	       "to %d\n",
	       settled, flames, s.front().heap, s.back().heap, first, second,
	       s.front().files, s.back().files);
	EXPECT_LE(s.back().heap, s.front().heap + 256 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
	EXPECT_LE(second, first + 8192);
#endif
	EXPECT_EQ(s.back().files, s.front().files);
	seam = seams();
}

} // namespace
