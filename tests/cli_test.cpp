// The program as a process: start-up and palette failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace
{

struct outcome {
	int status = -1; // exit status, or 128 + signal
	std::string err;
};

// Runs the program with extra environment settings ("NAME=value", or
// "NAME" to remove one) and gives up after 30 s. With limits, prlimit(1)
// sets them first (its options); with term_after, SIGTERM comes after
// that many milliseconds.
outcome run_program(std::vector<std::string> env,
		    std::vector<std::string> limits = {}, int term_after = 0)
{
	std::vector<std::string> vars;
	for (char **e = environ; *e; e++) {
		std::string v = *e;
		bool drop = false;
		for (const auto &x : env)
			drop = drop ||
			       v.rfind(x.substr(0, x.find('=')) + "=", 0) == 0;
		if (!drop)
			vars.push_back(v);
	}
	for (const auto &x : env)
		if (x.find('=') != std::string::npos)
			vars.push_back(x);
	std::vector<char *> envp;
	for (auto &v : vars)
		envp.push_back(v.data());
	envp.push_back(nullptr);

	std::vector<std::string> args;
	if (!limits.empty()) {
		args = {"/usr/bin/prlimit"};
		args.insert(args.end(), limits.begin(), limits.end());
	}
	std::string cmd = POCKETFLAME_CMD, w;
	for (char c : cmd + "|")
		if (c == '|') {
			if (!w.empty())
				args.push_back(w);
			w.clear();
		} else
			w += c;
	std::vector<char *> argv;
	for (auto &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	int fd[2];
	EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, fd[1], 2);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	pid_t pid;
	outcome o;
	EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(),
			      envp.data()),
		  0);
	posix_spawn_file_actions_destroy(&fa);
	close(fd[1]);

	auto now = std::chrono::steady_clock::now;
	auto end = now() + std::chrono::seconds(30);
	auto term = now() + std::chrono::milliseconds(term_after);
	char buf[4096];
	for (;;) {
		pollfd p{fd[0], POLLIN, 0};
		if (term_after && now() > term) {
			kill(pid, SIGTERM);
			term_after = 0;
		}
		if (now() > end) {
			kill(pid, SIGKILL);
			ADD_FAILURE() << "the program did not end within 30 s";
			break;
		}
		if (poll(&p, 1, 100) > 0) {
			ssize_t n = read(fd[0], buf, sizeof buf);
			if (n <= 0)
				break;
			o.err.append(buf, n);
		}
	}
	close(fd[0]);
	int st;
	waitpid(pid, &st, 0);
	o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return o;
}

std::string last_line(const std::string &s)
{
	auto t = s.substr(0, s.find_last_not_of('\n') + 1);
	return t.substr(t.find_last_of('\n') + 1);
}

std::string file_with(const char *name, const std::string &text)
{
	std::string path = std::string(TEST_DIR) + "/" + name;
	FILE *f = fopen(path.c_str(), "w");
	fputs(text.c_str(), f);
	fclose(f);
	return path;
}

// A file of the given size that takes no room on the disk.
std::string sparse_file(const char *name, off_t size)
{
	std::string path = file_with(name, "");
	EXPECT_EQ(truncate(path.c_str(), size), 0);
	return path;
}

// A palette file with one palette, of the given number.
std::string palette_file(const char *name, int number)
{
	std::string data;
	for (int i = 0; i < 256; i++)
		data += "00ff8040";
	return file_with(name, "<palettes>\n<palette number=\"" +
				       std::to_string(number) +
				       "\" name=\"one\" data=\"" + data +
				       "\"/>\n</palettes>\n");
}

struct failure_case {
	const char *name;
	std::vector<std::string> env;
	std::string library_says; // a line the library writes first, if any
	std::string we_say;       // our last line starts so
};

TEST(cli, failures_end_with_status_1_and_one_line)
{
	const std::string missing =
		std::string(TEST_DIR) + "/no-such-palettes.xml";
	const failure_case cases[] = {
		{"no video driver",
		 {"SDL_VIDEODRIVER=nosuchdriver"},
		 "",
		 "pocketflame: cannot open the display: "},
		{"no display at all",
		 {"SDL_VIDEODRIVER", "DISPLAY"},
		 "",
		 "pocketflame: cannot open the display: "},
		{"no display and no terminal type",
		 {"SDL_VIDEODRIVER", "DISPLAY", "TERM"},
		 "",
		 "pocketflame: cannot open the display: "},
		{"no display and a terminal curses does not know",
		 {"SDL_VIDEODRIVER", "DISPLAY", "TERM=nosuchterminal"},
		 "",
		 "pocketflame: cannot open the display: "},
		{"missing palette file",
		 {"flam3_palettes=" + missing},
		 "flam3: could not open palette file " + missing,
		 "pocketflame: no flame palettes could be read"},
		{"palette file with no palette",
		 {"flam3_palettes=" +
		  file_with("empty.xml", "<palettes>\n</palettes>\n")},
		 "",
		 "pocketflame: no flame palettes could be read"},
		{"palette file that is not XML",
		 {"flam3_palettes=" +
		  file_with("junk.xml", "\x01\x02 not a palette")},
		 "",
		 "pocketflame: no flame palettes could be read"},
		{"a megabyte that is not XML",
		 {"flam3_palettes=" +
		  file_with("junk1m.xml", std::string(1 << 20, 'x'))},
		 "junk1m.xml:1: parser error : ",
		 "pocketflame: no flame palettes could be read"},
		{"palette path that is a directory",
		 {std::string("flam3_palettes=") + TEST_DIR},
		 "",
		 std::string(
			 "pocketflame: no flame palettes could be read (see "
			 "flam3_palettes): ") +
			 TEST_DIR + " is a directory"},
		{"palette path that is a device",
		 {"flam3_palettes=/dev/zero"},
		 "",
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): /dev/zero is not a file"},
		{"palette file far larger than any",
		 {"flam3_palettes=" + sparse_file("huge.xml", off_t(1) << 31)},
		 "",
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): " +
			 std::string(TEST_DIR) +
			 "/huge.xml is over 10,000,000 bytes"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program(c.env);
		EXPECT_EQ(o.status, 1) << o.err;
		if (!c.library_says.empty()) {
			EXPECT_NE(o.err.find(c.library_says), std::string::npos)
				<< o.err;
		}
		EXPECT_EQ(last_line(o.err).rfind(c.we_say, 0), 0u) << o.err;
		// At most the library's first word on it, then ours.
		EXPECT_LE(std::count(o.err.begin(), o.err.end(), '\n'), 2)
			<< o.err;
		EXPECT_LE(o.err.size(), 500u);
	}
	remove((std::string(TEST_DIR) + "/huge.xml").c_str());
}

TEST(cli, palettes_numbered_from_other_than_0_are_usable)
{
	outcome o = run_program(
		{"flam3_palettes=" + palette_file("five.xml", 5)}, {}, 1500);
	EXPECT_EQ(o.status, 0);
	EXPECT_EQ(o.err, "");
}

// The library's workers get stacks as large as the stack limit: with 512 MB
// stacks, 320 MB of address space has room for none of them, 900 MB for
// one. SIGTERM ends a program that renders and then waits.
TEST(cli, workers_that_cannot_start)
{
	if (std::string(POCKETFLAME_CMD).find('|') != std::string::npos)
		GTEST_SKIP() << "the emulator needs more address space";
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer needs more address space";
#endif
	const struct {
		const char *name;
		const char *as;
		int status;
		std::string we_say;
	} cases[] = {
		{"none", "--as=335544320", 1,
		 "pocketflame: cannot start a worker thread: "},
		{"only one", "--as=943718400", 0, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program({}, {c.as, "--stack=536870912"}, 2000);
		EXPECT_EQ(o.status, c.status) << o.err;
		EXPECT_EQ(last_line(o.err).rfind(c.we_say, 0), 0u) << o.err;
		if (c.we_say.empty()) {
			EXPECT_EQ(o.err, "");
		}
	}
}

} // namespace
