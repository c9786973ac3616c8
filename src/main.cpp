/*
 * Ignores the command-line arguments; what run() returns becomes the exit status.
 */
#include "pocketflame.h"

int main(int, char **)
{
	return run();
}
