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

// Both builds' transcripts, line by line, and their status: 0 unless the
// case may end in a refusal.
void expect_same(const std::string &args, bool may_refuse = false)
{
	output dev = run(DEVICE_TRANSCRIPT, args);
	output desk = run(DESKTOP_TRANSCRIPT, args);
	EXPECT_EQ(dev.status, desk.status) << dev.text;
	if (!may_refuse) {
		ASSERT_EQ(desk.status, 0) << desk.text;
	}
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

// Every word of each genome and every setting of the frame. Seed 72 draws
// a symmetry of 5, whose rotations by 2 and 3 fifths compare equal.
TEST(device, seeded_genomes_as_on_the_desktop)
{
	expect_same("job 1 2 3 10 21 72 12345 4000000000");
}

// The xforms of every symmetry, in the desktop's order.
TEST(device, symmetries_as_on_the_desktop)
{
	expect_same("symmetry");
}

// A palette element as flam3's file has them.
std::string palette(const std::string &number, const std::string &name,
		    const std::string &data)
{
	return "<palette number=\"" + number + "\" name=\"" + name +
	       "\" data=\"" + data + "\"/>\n";
}

// n colours, eight a line, spaces and tabs after each, with odd in place
// of the one at `at`.
std::string colours(int n, const std::string &odd = "", int at = -1)
{
	static unsigned r = 1;
	std::string s;
	char c[16];
	for (int i = 0; i < n; i++) {
		r = r * 1103515245u + 12345u;
		snprintf(c, sizeof c, "00%06x", r >> 8 & 0xffffff);
		s += (i == at ? odd : std::string(c)) + (i % 8 == 7 ? "\n"
							 : i % 3    ? " "
								    : "\t ");
	}
	return s;
}

// A plain palette and then the rest.
std::string palettes(const std::string &rest)
{
	return "<palettes>\n" + palette("1", "plain", colours(256)) + rest +
	       "</palettes>\n";
}

std::string odd(const std::string &data)
{
	return palettes(palette("2", "odd", data));
}

std::string crlf(std::string s)
{
	for (size_t i = 0; (i = s.find('\n', i)) != s.npos; i += 2)
		s.insert(i, "\r");
	return s;
}

// Both builds read the palette file with the program's own reader, built
// with each one's C library: every palette of flam3's file, and of files
// that differ from it in one thing, the same on both, or the same refusal.
TEST(device, palettes_as_on_the_desktop)
{
	expect_same("palettes");

	const std::string c = colours(256);
	const std::string name63(63, 'n'), name64(64, 'm'), name100(100, 'l');
	const struct {
		const char *what;
		std::string text;
	} files[] = {
		{"upper-case digits", odd(colours(256, "00C0FFEE", 100))},
		{"mixed-case digits", odd(colours(256, "00c0FfeE", 100))},
		{"spaces in a colour", odd(colours(256, "00 c0 ff ee", 100))},
		{"a colour of six digits", odd(colours(256, "0000ff", 100))},
		{"a colour not from 00", odd(colours(256, "ff00ff00", 100))},
		{"not hex digits", odd(colours(256, "00gg1122", 100))},
		{"a colour glibc's sscanf takes",
		 odd(colours(256, "000x1fff", 100))},
		{"UTF-8 in a colour", odd(colours(256,
						  "00\xc3\xa9"
						  "112",
						  100))},
		{"a short colour", odd(colours(256, "00fffff", 100))},
		{"a short last colour", odd(colours(255) + "00fffff")},
		{"a colour left out", odd(colours(256, "", 100))},
		{"255 colours", odd(colours(255))},
		{"300 colours", odd(colours(300))},
		{"no colours", odd("")},
		{"not a colour after the 256th", odd(colours(300, "zz", 280))},
		{"white space before the first colour", odd(" " + c)},
		{"a character reference in a colour",
		 odd(colours(256, "&#48;0c0ffee", 100))},
		{"white space in the tag, as XML allows",
		 palettes("<palette\n\tnumber=\"2\"  name=\"odd\"\tdata=\"" +
			  c + "\" />\n")},
		{"the attributes in another order",
		 palettes("<palette name=\"odd\" number=\"2\" data=\"" + c +
			  "\"/>\n")},
		{"single quotes",
		 palettes("<palette number='2' name=\"odd\" data=\"" + c +
			  "\"/>\n")},
		{"spaces around =",
		 palettes("<palette number = \"2\" name=\"odd\" data=\"" + c +
			  "\"/>\n")},
		{"another attribute",
		 palettes("<palette number=\"2\" name=\"odd\" data=\"" + c +
			  "\" hue=\"0.5\"/>\n")},
		{"no name",
		 palettes("<palette number=\"2\" data=\"" + c + "\"/>\n")},
		{"no data", palettes("<palette number=\"2\" name=\"odd\"/>\n")},
		{"an end tag",
		 palettes("<palette number=\"2\" name=\"odd\" data=\"" + c +
			  "\"></palette>\n")},
		{"no space after the element's name",
		 palettes("<palettenumber=\"2\" name=\"odd\" data=\"" + c +
			  "\"/>\n")},
		{"no space between attributes",
		 palettes("<palette number=\"2\"name=\"odd\" data=\"" + c +
			  "\"/>\n")},
		{"a palette inside another element",
		 palettes("<group>" + palette("2", "odd", c) + "</group>\n")},
		{"numbers with 0s in front and of nine digits",
		 palettes(palette("0007", "seven", c) +
			  palette("999999999", "nines", c))},
		{"a number with a sign", palettes(palette("-7", "odd", c))},
		{"numbers of 20 digits",
		 palettes(palette("12345678901234567890", "big", c) +
			  palette("-12345678901234567890", "small", c))},
		{"names of 63, 64 and 100 characters",
		 palettes(palette("2", name63, c) + palette("3", name64, c) +
			  palette("4", name100, c))},
		{"a tab in a name", palettes(palette("2", "o\tdd", c))},
		{"&amp; in a name", palettes(palette("2", "o&amp;d", c))},
		{"a byte that is not UTF-8 in a name",
		 palettes(palette("2", "caf\xe9", c))},
		{"an entity of the document type in a name",
		 "<!DOCTYPE palettes [<!ENTITY sea \"south-sea\">]>\n" +
			 palettes(palette("2", "&sea;", c))},
		{"a declaration of Latin-1",
		 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
			 palettes(palette("2", "caf\xe9", c))},
		{"a comment between palettes",
		 palettes("<!-- " + palette("2", "odd", c) + " -->\n")},
		{"CR LF line ends", crlf(odd(c))},
		{"a space in the root's tag",
		 "<palettes >" + palettes(palette("2", "odd", c)).substr(10)},
		{"a comment after the root", odd(c) + "<!-- end -->\n"},
		{"text after the root", odd(c) + "x"},
		{"a 0 byte between palettes",
		 palettes(std::string("\0", 1) + palette("2", "odd", c))},
		{"a truncated file", odd(c).substr(0, 3000)},
		{"no palettes", "<palettes>\n</palettes>\n"},
		{"an empty file", ""},
	};
	const std::string file = std::string(TEST_DIR) + "/odd-palettes.xml";
	setenv("flam3_palettes", file.c_str(), 1);
	for (const auto &f : files) {
		SCOPED_TRACE(f.what);
		FILE *out = fopen(file.c_str(), "wb");
		ASSERT_TRUE(out);
		fwrite(f.text.data(), 1, f.text.size(), out);
		ASSERT_EQ(fclose(out), 0);
		expect_same("palettes 2>&1", true);
	}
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
