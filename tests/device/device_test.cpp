// The handheld build under qemu's MIPS32 core without FPU, against the
// desktop build: the same transcript from the same driver (transcript.cpp).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct output {
	int status = -1; // exit status, or 128 + signal
	std::string text;
};

// cmd: the program and its arguments, separated by '|'.
output run(const std::string &cmd, const std::string &args)
{
	std::string line, w;
	for (char c : cmd + "|")
		if (c == '|')
			line += " '" + std::exchange(w, {}) + "'";
		else
			w += c;
	output o;
	FILE *p = popen((line + " " + args).c_str(), "r");
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		o.text.append(buf, n);
	int st = pclose(p);
	o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return o;
}

std::vector<std::string> lines(const std::string &s)
{
	std::vector<std::string> v;
	std::istringstream in(s);
	for (std::string l; std::getline(in, l);)
		v.push_back(l);
	return v;
}

// Both builds' transcripts, line by line.
void expect_same(const std::string &args)
{
	output dev = run(DEVICE_TRANSCRIPT, args);
	output desk = run(DESKTOP_TRANSCRIPT, args);
	EXPECT_EQ(dev.status, 0) << dev.text;
	ASSERT_EQ(desk.status, 0) << desk.text;
	auto a = lines(dev.text), b = lines(desk.text);
	ASSERT_GT(b.size(), 0u);
	for (size_t i = 0; i < a.size() && i < b.size(); i++)
		ASSERT_EQ(a[i], b[i]) << "line " << i + 1 << " of " << args;
	EXPECT_EQ(a.size(), b.size());
}

TEST(device, the_bar_as_on_the_desktop)
{
	expect_same("bar");
}

// Every word of each genome and every setting of the frame.
TEST(device, seeded_genomes_as_on_the_desktop)
{
	expect_same("job 1 2 3 10 21 12345 4000000000");
}

// The handheld's flam3 reads the colours with a parser of its own
// (device/patches/70-palettes-hex.patch): every palette of the file as
// Debian's library reads it, and odd colour lists, including the ones
// that go to sscanf, with the library's messages about them.
TEST(device, palettes_as_on_the_desktop)
{
	expect_same("palettes");

	std::string all;
	unsigned r = 1;
	// The odd colour last ends the list, with nothing after it.
	auto colours = [&r](int n, const char *odd, int at) {
		std::string s;
		char c[16];
		for (int i = 0; i < n; i++) {
			r = r * 1103515245u + 12345u;
			snprintf(c, sizeof c, "00%06x", r >> 8 & 0xffffff);
			s += i == at ? std::string(odd) : std::string(c);
			if (i == at && at == n - 1)
				break;
			s += i % 8 == 7 ? "\n" : i % 3 ? " " : "\t ";
		}
		return s;
	};
	const struct {
		const char *odd; // one colour in place of a plain one
		int n;           // colours in the list
		int at = 100;    // where
	} lists[] = {
		{"00C0FFEE", 256},
		{"00c0FfeE", 256},
		{"00 c0 ff ee", 256},
		{"0000ff", 256},
		{"ff00ff00", 256},
		{"00gg1122", 256},
		{"00\xc3\xa9"
		 "112",
		 256},
		{"00c0ffee", 255},
		{"00c0ffee", 300},
		{"00fffff", 256},
		{"", 256},
		// short, where the string ends: no read past its end
		{"00ffff0", 256, 255},
	};
	int number = 0;
	for (const auto &l : lists)
		all += "<palette number=\"" + std::to_string(number++) +
		       "\" name=\"odd\" data=\"" + colours(l.n, l.odd, l.at) +
		       "\"/>\n";
	std::string file = std::string(TEST_DIR) + "/odd-palettes.xml";
	FILE *f = fopen(file.c_str(), "w");
	ASSERT_TRUE(f);
	fprintf(f, "<palettes>\n%s</palettes>\n", all.c_str());
	fclose(f);
	setenv("flam3_palettes", file.c_str(), 1);
	expect_same("palettes 2>&1");
	unsetenv("flam3_palettes");
}

// The desktop's transcript is glibc's random().
TEST(device, random_as_glibc_has_it)
{
	expect_same("random");
}

// Not the same pixels: the two C libraries' sin() and pow() differ in the
// last bit, and a flame's orbit drifts apart from there.
TEST(device, seeded_full_render)
{
	output dev = run(DEVICE_TRANSCRIPT, "render");
	output desk = run(DESKTOP_TRANSCRIPT, "render");
	ASSERT_EQ(dev.status, 0) << dev.text;
	ASSERT_EQ(desk.status, 0) << desk.text;
	int lit[2];
	double mean[2];
	ASSERT_EQ(sscanf(dev.text.c_str(),
			 "render: %*d estimates, %*d rows, "
			 "%d lit pixels, mean %lf",
			 &lit[0], &mean[0]),
		  2)
		<< dev.text;
	ASSERT_EQ(sscanf(desk.text.c_str(),
			 "render: %*d estimates, %*d rows, "
			 "%d lit pixels, mean %lf",
			 &lit[1], &mean[1]),
		  2)
		<< desk.text;
	EXPECT_NEAR(lit[0], lit[1], 0.05 * lit[1]) << dev.text << desk.text;
	EXPECT_NEAR(mean[0], mean[1], 0.05 * mean[1]) << dev.text << desk.text;
}

} // namespace
