// The program's palette reader against Debian's library reading the same
// file with its own reader (libxml2, then sscanf and atoi): the same
// palettes in the same order, with the same numbers, names and colours,
// less the ones the library would make black.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pocketflame.h"

namespace
{

// Writes the text to the named file under TEST_DIR, replacing one of the same name, and returns
// its path. Binary mode keeps each CR LF as the case spells it.
std::string file_with(const char *name, const std::string &text)
{
	std::string path = std::string(TEST_DIR) + "/" + name;
	FILE *f = fopen(path.c_str(), "wb");
	fwrite(text.data(), 1, text.size(), f);
	fclose(f);
	return path;
}

// Makes n colours as 00RRGGBB from a small generator, so the same seed gives the same palette in
// each run. The white space between them varies on purpose: a tab and a space after entries 0, 3
// and 6, a newline after 7, 15 and so on, a single space after the others.
std::string colours(int n, unsigned seed)
{
	std::string s;
	char c[16];
	for (int i = 0; i < n; i++) {
		seed = seed * 1103515245u + 12345u;
		// The shift binds before the mask, so the digits are the upper 24 bits of the seed. The
		// longest piece is eight digits, two separators and the terminating null: 11 of the 16
		// bytes.
		snprintf(c, sizeof c, "00%06X%s", seed >> 8 & 0xffffff,
			 i % 8 == 7 ? "\n"
			 : i % 3    ? " "
				    : "\t ");
		s += c;
	}
	return s;
}

// One palette element on a line of its own. The strings go in unescaped, so a case can put
// references or raw white space in a value, but a double quote would end the attribute.
std::string palette(const std::string &number, const std::string &name,
		    const std::string &data)
{
	return "<palette number=\"" + number + "\" name=\"" + name +
	       "\" data=\"" + data + "\"/>\n";
}

// Loads the file that flam3_palettes names with one of the two readers and returns copies of its
// palettes. Both readers fill the same global list, so it is emptied first: otherwise the second
// reader's result could not be told from the first's.
std::vector<lib_palette> palettes_read(bool by_library)
{
	free(the_palettes);
	the_palettes = nullptr;
	npalettes = 0;
	if (by_library) {
		// Called only for the list it loads; the palette it hands back is not looked at.
		flam3_palette p;
		flam3_get_palette(0, p, 0.0);
	} else {
		need_palettes();
	}
	std::vector<lib_palette> v;
	for (int i = 0; i < npalettes; i++) {
		// A palette is dropped when the first three components of all its colours are 0. The rule
		// is applied to both readers' lists, so a palette that one blackens and the other leaves
		// out is no difference.
		bool dark = true;
		for (const auto &c : the_palettes[i].colors)
			dark = dark && !c[0] && !c[1] && !c[2];
		if (!dark)
			v.push_back(the_palettes[i]);
	}
	return v;
}

TEST(palettes, as_the_library_reads_them)
{
	const std::string a = colours(256, 1), b = colours(256, 2),
			  c = colours(300, 3);
	const std::string two = palette("1", "one", a) + palette("2", "two", b);
	// The first space in a follows the first colour and a tab; here it becomes a character
	// reference. The case that uses refs also writes the first digit, 0, as &#48;, hence its
	// substr(1).
	std::string refs = a;
	refs.replace(refs.find(' '), 1, "&#x20;");
	// Each case is a whole file; an empty text stands for the palette file installed with flam3.
	const struct {
		const char *what;
		std::string text;
	} files[] = {
		{"flam3's own file", ""},
		{"attributes in another order, either quote, white space and "
		 "CR LF in the tags",
		 "<palettes>\r\n<palette\tdata='" + a +
			 "'\r\n name = \"x\" number='3' />\r\n"
			 "<palette name=\"y\" data=\"" +
			 b +
			 "\" number=\"4\" hue=\"1\"></palette>\r\n</palettes>"},
		{"a BOM, a declaration, a document type and its subset, "
		 "comments, PIs, CDATA and text",
		 "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		 "<!DOCTYPE palettes SYSTEM \"p.dtd\" [\n<!ENTITY e \"]>\">\n"
		 "<!-- ]> -->\n<!ATTLIST palette x CDATA '>'>\n]>\n"
		 "<!-- before --><?pi x?><palettes>text &amp; &#65;"
		 "<![CDATA[<palette number=\"9\" data=\"" +
			 a + "\"/>]]><!-- " + palette("8", "c", a) + " -->" +
			 two + "</palettes><!-- after --><?end?>\n"},
		{"palettes in other elements, a palette's own children left "
		 "alone",
		 "<a><b x='1'>" + palette("1", "one", a) + "</b><c/>" +
			 "<palette number=\"2\" data=\"" + b + "\">" +
			 palette("3", "inner", c) + "</palette></a>"},
		{"a palette as the root", palette("5", "root", a)},
		{"references in values",
		 "<palettes><palette number=\"&#49;2\" name=\"a&lt;&gt;&amp;"
		 "&quot;&apos;&#233;&#x1F600;&#9;\" data=\"&#48;" +
			 refs.substr(1) + "\"/></palettes>"},
		{"numbers as atoi reads them",
		 "<palettes>" + palette("0007", "a", a) +
			 palette("+8", "b", a) + palette(" \t9x", "c", a) +
			 palette("0x10", "d", a) + palette("", "e", a) +
			 palette("3000000000", "f", a) +
			 palette("99999999999", "g", a) +
			 palette("12345678901234567890", "h", a) +
			 palette("1", "dup", b) + palette("1", "dup", c) +
			 "<palette name=\"none\" data=\"" + b +
			 "\"/></palettes>"},
		{"names cut at 63 bytes, white space in them",
		 "<palettes>" + palette("1", std::string(63, 'n'), a) +
			 palette("2", std::string(64, 'm'), a) +
			 palette("3", std::string(100, 'l'), a) +
			 palette("4", "t\tab\r\ncr\rlf\n", a) + "</palettes>"},
		{"colours the library leaves out or makes black",
		 "<palettes>" + two + palette("3", "short", colours(255, 4)) +
			 palette("4", "black", std::string(256 * 8, '0')) +
			 "<palette number=\"5\" name=\"no data\"/>" +
			 palette("6", "space first", " " + a) +
			 palette("7", "not hex", "00gg" + a.substr(4)) +
			 palette("8", "300", c) +
			 palette("9", "after 256", a + "zz") + "</palettes>"},
		{"namespaces",
		 "<palettes xmlns:f=\"u\" xmlns=\"v\"><f:palette number=\"1\" "
		 "f:name=\"x\" data=\"" +
			 a +
			 "\"/><g:palette xmlns:g=\"w\" g:number=\"2\" data=\"" +
			 b + "\"/><h:palette number=\"3\" data=\"" + c +
			 "\"/></palettes>"},
		{"a declared encoding, names in ASCII",
		 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
			 std::string("<palettes>") + two + "</palettes>"},
	};
	for (const auto &f : files) {
		SCOPED_TRACE(f.what);
		const std::string path =
			f.text.empty() ? "/usr/share/flam3/flam3-palettes.xml"
				       : file_with("compared.xml", f.text);
		setenv("flam3_palettes", path.c_str(), 1);
		// The first read is finished before the second empties the list, and lib holds copies, so
		// it outlives that.
		const auto lib = palettes_read(true),
			   ours = palettes_read(false);
		// The loop below indexes ours by lib's size, so a difference here has to stop the test.
		// The next check keeps a case from passing because both readers found nothing.
		ASSERT_EQ(ours.size(), lib.size());
		ASSERT_GT(lib.size(), 0u);
		for (size_t i = 0; i < lib.size(); i++) {
			// Below 0 renumbered (numbers_below_0_renumbered). The
			// reader takes numbers as atoi does with a 64-bit long,
			// the desktop's; with a 32-bit one, glibc's strtol
			// stops at INT_MAX past it.
			const bool saturated =
				sizeof(long) == 4 && lib[i].number == INT_MAX;
			// With a 64-bit long, 3000000000 wraps to -1294967296 and is not compared here, while
			// 99999999999 wraps to 1215752191 and is. With a 32-bit long both stop at INT_MAX and
			// are skipped.
			if (lib[i].number >= 0 && !saturated) {
				EXPECT_EQ(ours[i].number, lib[i].number)
					<< "palette " << i;
			}
			EXPECT_STREQ(ours[i].name, lib[i].name)
				<< "palette " << i;
			EXPECT_EQ(memcmp(ours[i].colors, lib[i].colors,
					 sizeof lib[i].colors),
				  0)
				<< "palette " << i;
		}
	}
	unsetenv("flam3_palettes");
}

// The library takes a number below 0 for a failure and says "setting to
// all white" for each genome drawn with it: each such number becomes one
// that no palette has, the same for the same number, so that the library
// still finds by it the first palette that had it.
TEST(palettes, numbers_below_0_renumbered)
{
	// Two palettes share -1, with different colours, and -5 is a second negative number. 0 and 1
	// are taken, so a replacement that lands on either shows up as a clash.
	const std::string a = colours(256, 5), b = colours(256, 6);
	setenv("flam3_palettes",
	       file_with("negative.xml", "<palettes>" + palette("-1", "m1", a) +
						 palette("0", "z", b) +
						 palette("-1", "m1b", b) +
						 palette("-5", "m5", a) +
						 palette("1", "o", a) +
						 "</palettes>")
		       .c_str(),
	       1);
	const auto lib = palettes_read(true), ours = palettes_read(false);
	unsetenv("flam3_palettes");
	ASSERT_EQ(ours.size(), lib.size());
	// From each negative number the library read to the number our reader gave in its place.
	std::map<int, int> to;
	for (size_t i = 0; i < lib.size(); i++) {
		SCOPED_TRACE(lib[i].name);
		EXPECT_GE(ours[i].number, 0);
		if (lib[i].number >= 0) {
			EXPECT_EQ(ours[i].number, lib[i].number);
			continue;
		}
		// emplace keeps an entry that is already there, so the second -1 is checked against the
		// replacement the first one got.
		auto t = to.emplace(lib[i].number, ours[i].number).first;
		EXPECT_EQ(t->second, ours[i].number);
		// A replacement may be shared only by palettes that had the same number: -1 must not meet
		// -5, 0 or 1.
		for (size_t k = 0; k < lib.size(); k++) {
			if (lib[k].number != lib[i].number) {
				EXPECT_NE(ours[k].number, ours[i].number);
			}
		}
	}
	// Exactly -1 and -5 went through the map, so the checks above did run.
	EXPECT_EQ(to.size(), 2u);
}

} // namespace
