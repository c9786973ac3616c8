// A screen, a render surface and a background, as the shell makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "pocketflame.h"
#include "seams.h"

struct surfaces : ::testing::Test {
	void SetUp() override
	{
		unsetenv("seed");
		ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
		set_mode();
		flame = SDL_CreateRGBSurface(0, 320, 240, 32, 0x00FF0000,
					     0x0000FF00, 0x000000FF, 0);
		ASSERT_TRUE(flame) << SDL_GetError();
		SDL_FillRect(flame, nullptr, 0x00405060);
		need_palettes(); // as main() does before the first flame
		seam = seams();
	}
	void TearDown() override
	{
		unsetenv("seed");
		seam = seams();
		SDL_FreeSurface(flame);
		SDL_FreeSurface(render);
		flame = render = nullptr;
		SDL_Quit();
	}
};
