// The program as a process: start-up and palette failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{

struct outcome {
	int status = -1; // exit status, or 128 + signal
	std::string err, out;
};

// How the program is started beyond its environment: prlimit(1)'s options
// for its limits, standard fds closed, an endless pipe of zeros as stdin,
// SIGTERM after term_after milliseconds; with writer, a named pipe that
// this end opens for writing as soon as the program has it open for
// reading, and keeps open, silent: the milliseconds count from then.
struct start {
	std::vector<std::string> limits;
	int term_after;
	std::vector<int> closed;
	bool zeros;
	std::string writer;
	start(std::vector<std::string> l = {}, int t = 0,
	      std::vector<int> c = {}, bool z = false, std::string w = "")
	    : limits(l), term_after(t), closed(c), zeros(z), writer(w)
	{
	}
};

// Runs the program with extra environment settings ("NAME=value", or
// "NAME" to remove one) and gives up after 30 s.
outcome run_program(std::vector<std::string> env, start how = {})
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
	if (!how.limits.empty()) {
		args = {"/usr/bin/prlimit"};
		args.insert(args.end(), how.limits.begin(), how.limits.end());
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

	int err[2], out[2], in[2] = {-1, -1};
	EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
	EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	if (how.zeros) {
		signal(SIGPIPE, SIG_IGN); // the program stops reading
		EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
		fcntl(in[1], F_SETFL, O_NONBLOCK);
		posix_spawn_file_actions_adddup2(&fa, in[0], 0);
	}
	for (int fd : how.closed)
		posix_spawn_file_actions_addclose(&fa, fd);
	pid_t pid;
	outcome o;
	EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(),
			      envp.data()),
		  0);
	posix_spawn_file_actions_destroy(&fa);
	close(err[1]);
	close(out[1]);
	if (how.zeros)
		close(in[0]);

	auto now = std::chrono::steady_clock::now;
	auto end = now() + std::chrono::seconds(30);
	auto term = now() + std::chrono::milliseconds(how.term_after);
	int term_after = how.term_after;
	int writer = -1;
	char buf[65536] = {};
	int st = 0;
	for (bool ended = false; !ended;) {
		// Opening for writing without blocking succeeds only once there
		// is a reader.
		if (!how.writer.empty() && writer < 0) {
			writer = open(how.writer.c_str(),
				      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
			term = now() + std::chrono::milliseconds(term_after);
		}
		if (term_after && (how.writer.empty() || writer >= 0) &&
		    now() > term) {
			kill(pid, SIGTERM);
			term_after = 0;
		}
		if (now() > end) {
			kill(pid, SIGKILL);
			ADD_FAILURE() << "the program did not end within 30 s";
			end += std::chrono::hours(1);
		}
		pollfd p[3] = {{err[0], POLLIN, 0},
			       {out[0], POLLIN, 0},
			       {in[1], POLLOUT, 0}};
		if (err[0] < 0 && out[0] < 0) {
			// Both closed: the program may still run.
			ended = waitpid(pid, &st, WNOHANG) == pid;
			if (!ended)
				poll(p + 2, in[1] >= 0, 10);
		} else {
			poll(p, 3, 100);
		}
		for (int i = 0; i < 2; i++) {
			int &fd = i ? out[0] : err[0];
			if (fd < 0 || !p[i].revents)
				continue;
			ssize_t n = read(fd, buf, sizeof buf);
			if (n <= 0) {
				close(fd);
				fd = -1;
			} else {
				(i ? o.out : o.err).append(buf, n);
			}
		}
		if (in[1] >= 0 && p[2].revents) {
			memset(buf, 0, sizeof buf);
			if (write(in[1], buf, sizeof buf) < 0 &&
			    errno != EAGAIN) {
				close(in[1]);
				in[1] = -1;
			}
		}
	}
	if (in[1] >= 0)
		close(in[1]);
	if (writer >= 0)
		close(writer);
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

// n colours of "00ff8040"
std::string colours(int n)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += "00ff8040";
	return s;
}

// A palette file with one palette, of the given number and colour after
// the first `black` colours, padded with blanks to size bytes.
std::string palette_file(const char *name, int number,
			 const char *colour = "00ff8040", size_t size = 0,
			 int black = 0)
{
	std::string data;
	for (int i = 0; i < 256; i++)
		data += i < black ? "00000000" : colour;
	std::string xml = "<palettes>\n<palette number=\"" +
			  std::to_string(number) + "\" name=\"one\" data=\"" +
			  data + "\"/>\n";
	const std::string end = "</palettes>\n";
	if (size > xml.size() + end.size())
		xml.append(size - xml.size() - end.size(), ' ');
	return file_with(name, xml + end);
}

bool emulated()
{
	return std::string(POCKETFLAME_CMD).find('|') != std::string::npos;
}

size_t lines(const std::string &s)
{
	return std::count(s.begin(), s.end(), '\n');
}

struct failure_case {
	const char *name;
	std::vector<std::string> env;
	std::string we_say; // our line starts so
};

TEST(cli, failures_end_with_status_1_and_one_line)
{
	const std::string missing =
		std::string(TEST_DIR) + "/no-such-palettes.xml";
	const failure_case cases[] = {
		{"no video driver",
		 {"SDL_VIDEODRIVER=nosuchdriver"},
		 "pocketflame: cannot open the display: "},
		{"no display at all",
		 {"SDL_VIDEODRIVER", "DISPLAY"},
		 "pocketflame: cannot open the display: "},
		{"no display and no terminal type",
		 {"SDL_VIDEODRIVER", "DISPLAY", "TERM"},
		 "pocketflame: cannot open the display: "},
		{"no display and a terminal curses does not know",
		 {"SDL_VIDEODRIVER", "DISPLAY", "TERM=nosuchterminal"},
		 "pocketflame: cannot open the display: "},
		{"no display at all, sdl12-compat without a runtime dir",
		 {"SDL_VIDEODRIVER", "DISPLAY", "XDG_RUNTIME_DIR",
		  "LD_LIBRARY_PATH=" SDL12_COMPAT},
		 "pocketflame: cannot open the display: "},
		{"sdl12-compat asked for wayland without a runtime dir",
		 {"SDL_VIDEODRIVER=wayland", "XDG_RUNTIME_DIR",
		  "WAYLAND_DISPLAY", "LD_LIBRARY_PATH=" SDL12_COMPAT},
		 "pocketflame: cannot open the display: "},
		{"missing palette file",
		 {"flam3_palettes=" + missing},
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): " +
			 missing + ": No such file or directory"},
		{"palette file with no palette",
		 {"flam3_palettes=" +
		  file_with("empty.xml", "<palettes>\n</palettes>\n")},
		 "pocketflame: no flame palettes could be read"},
		{"palette file that is not XML",
		 {"flam3_palettes=" +
		  file_with("junk.xml", "\x01\x02 not a palette")},
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): " +
			 std::string(TEST_DIR) +
			 "/junk.xml: line 1, column 1: not XML"},
		{"a megabyte that is not XML",
		 {"flam3_palettes=" +
		  file_with("junk1m.xml", std::string(1 << 20, 'x'))},
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): " +
			 std::string(TEST_DIR) +
			 "/junk1m.xml: line 1, column 1: not XML"},
		{"palette path that is a directory",
		 {std::string("flam3_palettes=") + TEST_DIR},
		 std::string(
			 "pocketflame: no flame palettes could be read (see "
			 "flam3_palettes): ") +
			 TEST_DIR + " is a directory"},
		{"palette path that is a device",
		 {"flam3_palettes=/dev/zero"},
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): /dev/zero is not a file"},
		{"palette file far larger than any",
		 {"flam3_palettes=" + sparse_file("huge.xml", off_t(1) << 31)},
		 "pocketflame: no flame palettes could be read (see "
		 "flam3_palettes): " +
			 std::string(TEST_DIR) +
			 "/huge.xml is over 10,000,000 bytes"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program(c.env);
		EXPECT_EQ(o.status, 1) << o.err;
		EXPECT_EQ(o.err.rfind(c.we_say, 0), 0u) << o.err;
		EXPECT_EQ(lines(o.err), 1u) << o.err;
		EXPECT_LE(o.err.size(), 500u);
		EXPECT_EQ(o.out, "");
	}
	remove((std::string(TEST_DIR) + "/huge.xml").c_str());
}

TEST(cli, palettes_numbered_from_other_than_0_are_usable)
{
	outcome o = run_program(
		{"flam3_palettes=" + palette_file("five.xml", 5)}, {{}, 1500});
	EXPECT_EQ(o.status, 0);
	EXPECT_EQ(o.err, "");
}

const std::string refused =
	"pocketflame: no flame palettes could be read (see flam3_palettes): ";

// Palette sources that the size of a file does not tell about, the size
// limit's edge, paths and files made to upset a terminal. The last line,
// exactly; nothing before it, nothing on stdout.
TEST(cli, hostile_palettes_end_with_one_line)
{
	const std::string dir = TEST_DIR;
	const std::string control = dir + "/\x1b]0;owned\a\nx\x9b";
	const std::string longer = dir + "/" + std::string(200, 'a') + "/" +
				   std::string(200, 'b') + "/" +
				   std::string(200, 'c') + ".xml";
	const std::string over =
		palette_file("over.xml", 0, "00ff8040", 10000001);
	const std::string bare =
		file_with("bare.xml",
			  "<palettes>\n<palette number=\"0\" name=\"a\"/>\n"
			  "<palette number=\"1\" name=\"b\"/>\n</palettes>\n");
	const struct {
		const char *name;
		std::vector<std::string> env;
		start how;
		std::string we_say;
	} cases[] = {
		{"a proc file that reports no size",
		 {"flam3_palettes=/proc/self/pagemap"},
		 {},
		 refused + "/proc/self/pagemap is over 10,000,000 bytes"},
		{"an endless pipe",
		 {"flam3_palettes=/dev/stdin"},
		 {{}, 0, {}, true},
		 refused + "/dev/stdin is over 10,000,000 bytes"},
		{"a byte over 10,000,000",
		 {"flam3_palettes=" + over},
		 {},
		 refused + over + " is over 10,000,000 bytes"},
		{"control bytes in the path",
		 {"flam3_palettes=" + control},
		 {},
		 refused + dir +
			 "/\\e]0;owned\\x07\\nx\\x9b: No such file or "
			 "directory"},
		// U+009B, a terminal's CSI, written as UTF-8; U+00E9 shown
		{"a C1 control in valid UTF-8",
		 {"flam3_palettes=" + dir + "/\xc3\xa9\xc2\x9b[2J"},
		 {},
		 refused + dir +
			 "/\xc3\xa9\\xc2\\x9b[2J: No such file or directory"},
		// Overlong '/' and U+007F, an overlong of 3 and of 4 bytes, a
		// surrogate, beyond U+10FFFF; then U+0800 and U+1F600 shown. A
		// relative path: the line is not shortened however long the
		// test's directory.
		{"malformed UTF-8",
		 {"flam3_palettes="
		  "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf\xed\xa0"
		  "\x80\xf4\x90\x80\x80\xe0\xa0\x80\xf0\x9f\x98\x80"},
		 {},
		 refused +
			 "\\xc0\\xaf\\xc1\\xbf\\xe0\\x80\\xaf\\xf0\\x80\\x80"
			 "\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\xe0\xa0\x80"
			 "\xf0\x9f\x98\x80: No such file or directory"},
		{"a path of 600 characters",
		 {"flam3_palettes=" + longer},
		 {},
		 refused + longer.substr(0, 58) + "..." +
			 longer.substr(longer.size() - 59) +
			 ": No such file or directory"},
		{"palettes without colours",
		 {"flam3_palettes=" + bare},
		 {},
		 refused + bare + " has no palette with colours"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program(c.env, c.how);
		EXPECT_EQ(o.status, 1) << o.err;
		EXPECT_EQ(o.err, c.we_say + "\n");
		EXPECT_EQ(o.out, "");
	}
	remove(over.c_str());
}

// A palette file with one palette of the given colour data (as written in
// the file), and a usable one after it when good.
std::string data_file(const char *name, const std::string &data, bool good)
{
	std::string xml = "<palettes>\n<palette number=\"0\" name=\"s\" "
			  "data=\"" +
			  data + "\"/>\n";
	if (good)
		xml += "<palette number=\"1\" name=\"g\" data=\"" +
		       colours(256) + "\"/>\n";
	return file_with(name, xml + "</palettes>\n");
}

struct palette_case {
	const char *name;
	std::vector<std::string> env;
	start how;
	std::string we_say; // "": runs
};

// Each case on both SDLs: our one line and status 1, or the flames until
// SIGTERM and not a word.
void on_both_sdls(const std::vector<palette_case> &cases)
{
	for (const auto &c : cases)
		for (const char *sdl :
		     {"LD_LIBRARY_PATH", "LD_LIBRARY_PATH=" SDL12_COMPAT}) {
			SCOPED_TRACE(std::string(c.name) + ", " + sdl);
			std::vector<std::string> env = c.env;
			env.push_back(sdl);
			outcome o = run_program(env, c.how);
			EXPECT_EQ(o.status, c.we_say.empty() ? 0 : 1) << o.err;
			EXPECT_EQ(o.err,
				  c.we_say.empty() ? "" : c.we_say + "\n");
			EXPECT_EQ(o.out, "");
		}
}

// Palette files as people write them and as attackers do, each with one
// outcome on both builds (this table runs under the handheld's emulator
// too): what the desktop's library read runs, with the same palettes
// (tests/device: palettes_as_on_the_desktop); what is not a palette file,
// or refers to entities, is refused at its line.
TEST(cli, palette_files_read_alike_on_both_builds)
{
	const std::string dir = TEST_DIR, c = colours(256);
	const std::string hand = file_with(
		"hand.xml",
		"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
		"<!DOCTYPE palettes [\r\n<!ENTITY x \"]>\">\r\n"
		"<!-- ]> --><!ATTLIST palette n CDATA '>'>\r\n]>\r\n"
		"<palettes>\r\n<!-- <palette/> --><?pi <palette/>?>"
		"<![CDATA[<palette/>]]>text &amp; &#65; &x;\r\n"
		"<group><palette data='" +
			c +
			"'\r\n\tname=\"a&lt;&#233;\" number='&#55;'></palette>"
			"</group>\r\n</palettes>\r\n");
	auto encoded = [&](const char *name, const char *encoding,
			   const char *bytes) {
		return file_with(name, "<?xml version=\"1.0\" encoding=\"" +
					       std::string(encoding) +
					       "\"?>\n<palettes><palette "
					       "number=\"1\" name=\"" +
					       bytes + "\" data=\"" + c +
					       "\"/></palettes>\n");
	};
	std::string refs;
	for (int i = 0; i < 20000; i++)
		refs += "&a;";
	const std::string entity = file_with(
		"entity.xml", "<!DOCTYPE p [<!ENTITY a \"" +
				      std::string(400000, 'f') +
				      "\">]><palettes><palette number=\"0\" "
				      "name=\"s\" data=\"" +
				      refs + "\"/></palettes>");
	const std::string in_name = file_with(
		"name.xml", "<!DOCTYPE p [<!ENTITY n \"s\">]>\n<palettes>"
			    "<palette number=\"0\" name=\"&n;\" data=\"" +
				    c + "\"/></palettes>");
	std::string utf16 = "\xff\xfe";
	for (char x : std::string("<palettes/>"))
		utf16 += std::string(1, x) + '\0';
	const std::string inner =
		file_with("inner.xml",
			  "<palettes><palette number=\"1\" name=\"x\">" +
				  std::string("<palette number=\"2\" data=\"") +
				  c + "\"/></palette></palettes>");
	const int term = emulated() ? 3000 : 1500;
	const std::vector<palette_case> cases = {
		{"written by hand: a BOM, a declaration, a document type, CR "
		 "LF, comments, a PI, CDATA, text, references, another order, "
		 "single quotes, an element around it",
		 {"flam3_palettes=" + hand},
		 {{}, term},
		 ""},
		{"declared Latin-1",
		 {"flam3_palettes=" +
		  encoded("latin1.xml", "latin1", "caf\xe9")},
		 {{}, term},
		 ""},
		{"declared windows-1252",
		 {"flam3_palettes=" +
		  encoded("cp1252.xml", "windows-1252", "\x80 caf\xe9")},
		 {{}, term},
		 ""},
		{"declared KOI8-R",
		 {"flam3_palettes=" +
		  encoded("koi8.xml", "KOI8-R", "\xf0\xd2")},
		 {{}, term},
		 ""},
		{"declared Shift_JIS",
		 {"flam3_palettes=" +
		  encoded("sjis.xml", "Shift_JIS", "\x83\x65\x83\x58")},
		 {{}, term},
		 ""},
		// -1 as glibc's atoi gives it, the library's "any palette": no
		// "setting to all white"
		{"a number of 20 digits",
		 {"flam3_palettes=" +
		  file_with(
			  "twenty.xml",
			  "<palettes><palette number=\"12345678901234567890\" "
			  "data=\"" +
				  c + "\"/></palettes>")},
		 {{}, term},
		 ""},
		{"a colour glibc's sscanf takes, 000x1fff, and a usable "
		 "palette",
		 {"flam3_palettes=" +
		  data_file("0x1.xml", colours(5) + "000x1fff" + colours(250),
			    true)},
		 {{}, term},
		 ""},
		{"a colour glibc's sscanf takes, 000x1fff, alone",
		 {"flam3_palettes=" +
		  data_file("0x.xml", colours(5) + "000x1fff" + colours(250),
			    false)},
		 {},
		 refused + dir + "/0x.xml has no palette with colours"},
		{"255 colours",
		 {"flam3_palettes=" +
		  data_file("255.xml", colours(255), false)},
		 {},
		 refused + dir + "/255.xml has no palette with colours"},
		{"the last colour of 256 short",
		 {"flam3_palettes=" +
		  data_file("last.xml", colours(255) + "00fffff", false)},
		 {},
		 refused + dir + "/last.xml has no palette with colours"},
		{"a colour of 7 digits and white space",
		 {"flam3_palettes=" +
		  data_file("seven.xml", "00f\r\nf f" + colours(255), false)},
		 {},
		 refused + dir + "/seven.xml has no palette with colours"},
		{"colours only in a palette inside a palette",
		 {"flam3_palettes=" + inner},
		 {},
		 refused + inner + " has no palette with colours"},
		{"an entity at 20,000 references",
		 {"flam3_palettes=" + entity},
		 {},
		 refused + entity +
			 ": line 1, column 400075: a value refers to the "
			 "entity "
			 "&a;, and no palette file needs entities"},
		{"an entity in a name",
		 {"flam3_palettes=" + in_name},
		 {},
		 refused + in_name +
			 ": line 2, column 37: a value refers to the entity "
			 "&n;, and no palette file needs entities"},
		{"UTF-16",
		 {"flam3_palettes=" + file_with("utf16.xml", utf16)},
		 {},
		 refused + dir +
			 "/utf16.xml is in UTF-16, which the program "
			 "does not read"},
		{"an end tag that closes no element",
		 {"flam3_palettes=" +
		  file_with("end.xml", "<palettes>\n  <a></b>\n</palettes>")},
		 {},
		 refused + dir +
			 "/end.xml: line 2, column 6: not XML (an end tag that "
			 "closes no element)"},
		{"text after the palettes",
		 {"flam3_palettes=" +
		  file_with("after.xml", "<palettes><palette data=\"" + c +
						 "\"/></palettes>\nx")},
		 {},
		 refused + dir +
			 "/after.xml: line 2, column 1: not XML (text after "
			 "the "
			 "root element)"},
	};
	on_both_sdls(cases);
}

// What is usable runs (until SIGTERM), and says no more than it must.
TEST(cli, usable_palettes_at_the_edges)
{
	// Dark enough that the preview draws every genome again, and numbered
	// -1, the library's "any": it would say "setting to all white" for
	// every genome drawn.
	const std::string dark = palette_file("dark.xml", -1, "00010101");
	const std::string limit =
		palette_file("limit.xml", 0, "00ff8040", 10000000);
	const struct {
		const char *name;
		std::vector<std::string> env;
		std::string says;
	} cases[] = {
		{"exactly 10,000,000 bytes", {"flam3_palettes=" + limit}, ""},
		{"a dark palette numbered -1", {"flam3_palettes=" + dark}, ""},
		// Colour only after the first 258 bytes of it.
		{"a palette whose first 86 colours are black",
		 {"flam3_palettes=" +
		  palette_file("black86.xml", 0, "00ff8040", 0, 86)},
		 ""},
		{"an empty flam3_palettes: the library's own file",
		 {"flam3_palettes="},
		 ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program(c.env, {{}, emulated() ? 8000 : 3000});
		EXPECT_EQ(o.status, 0) << o.err;
		EXPECT_EQ(o.err, c.says);
		EXPECT_EQ(o.out, "");
	}
	remove(limit.c_str());
}

// A quit from the system while the palette file is a named pipe that holds
// the start: nobody opens it for writing, or a writer does and sends
// nothing. Status 0 and not a word, as for any quit.
TEST(cli, quit_while_a_palette_pipe_waits)
{
	const std::string fifo = std::string(TEST_DIR) + "/quit.fifo";
	remove(fifo.c_str());
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const struct {
		const char *name;
		start how;
	} cases[] = {
		{"nobody writes", {{}, emulated() ? 4000 : 1000}},
		{"a writer that sends nothing", {{}, 300, {}, false, fifo}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program({"flam3_palettes=" + fifo}, c.how);
		EXPECT_EQ(o.status, 0) << o.err;
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(o.out, "");
	}
	remove(fifo.c_str());
}

// A named pipe whose writer comes only after the program has opened it:
// until then it reads as empty, which is not the end of the file. Its end
// (the writer gone) is, even with nothing written.
TEST(cli, a_palette_pipe_waits_for_its_writer)
{
	const std::string fifo = std::string(TEST_DIR) + "/palettes.fifo";
	const std::string good = palette_file("good.xml", 0);
	std::string palettes;
	{
		FILE *f = fopen(good.c_str(), "r");
		char b[4096];
		for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;)
			palettes.append(b, n);
		fclose(f);
	}
	const struct {
		const char *name;
		std::string written;
		int term_after, status;
		std::string we_say; // our last line starts so
	} cases[] = {
		{"palettes from a late writer", palettes,
		 emulated() ? 8000 : 3000, 0, ""},
		{"a late writer that writes nothing", "", 0, 1,
		 "pocketflame: no flame palettes could be read"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		remove(fifo.c_str());
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		std::thread writer([&] {
			std::this_thread::sleep_for(
				std::chrono::milliseconds(300));
			// Not before the program reads: no reader, ENXIO.
			auto end = std::chrono::steady_clock::now() +
				   std::chrono::seconds(30);
			int fd;
			while ((fd = open(fifo.c_str(),
					  O_WRONLY | O_NONBLOCK)) < 0 &&
			       std::chrono::steady_clock::now() < end)
				std::this_thread::sleep_for(
					std::chrono::milliseconds(10));
			if (fd < 0)
				return;
			fcntl(fd, F_SETFL, 0);
			if (write(fd, c.written.data(), c.written.size()) < 0)
				ADD_FAILURE() << "write: " << strerror(errno);
			close(fd);
		});
		outcome o = run_program({"flam3_palettes=" + fifo},
					{{}, c.term_after});
		writer.join();
		EXPECT_EQ(o.status, c.status) << o.err;
		if (c.we_say.empty()) {
			EXPECT_EQ(o.err, "");
		} else {
			EXPECT_EQ(last_line(o.err).rfind(c.we_say, 0), 0u)
				<< o.err;
		}
		EXPECT_EQ(o.out, "");
	}
	remove(fifo.c_str());
}

// Limits that leave the program less than it would take: it ends with
// our one line and status 1, or runs as it should; never a crash.
TEST(cli, tight_limits_end_with_one_line_or_run)
{
	if (emulated())
		GTEST_SKIP() << "the emulator needs more address space, stack "
				"and files of its own";
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer needs more address space";
#endif
	// 9.9 MB of palettes, each with colours: the reader's copy of the
	// file and its table of them.
	std::string many = "<palettes>\n";
	for (int i = 0; many.size() < 9900000; i++)
		many += "<palette number=\"" + std::to_string(i) +
			"\" data=\"" + colours(256) + "\"/>\n";
	const std::string big = "flam3_palettes=" +
				file_with("many.xml", many + "</palettes>\n");
	const std::string compat = "LD_LIBRARY_PATH=" SDL12_COMPAT;
	const struct {
		const char *name;
		std::vector<std::string> limits, env;
		int status; // -1: 0 or 1
		std::string we_say;
	} cases[] = {
		// ulimit -v 64000: the library's own reader ended in SIGSEGV
		{"62.5 MB", {"--as=65536000"}, {}, -1, ""},
		{"62.5 MB, sdl12-compat", {"--as=65536000"}, {compat}, -1, ""},
		{"62.5 MB, 9.9 MB of palettes",
		 {"--as=65536000"},
		 {big},
		 -1,
		 ""},
		{"62.5 MB, 9.9 MB of palettes, sdl12-compat",
		 {"--as=65536000"},
		 {big, compat},
		 -1,
		 ""},
		{"70 MB, 9.9 MB of palettes", {"--as=73400320"}, {big}, -1, ""},
		{"80 MB of address space", {"--as=83886080"}, {}, -1, ""},
		{"96 MB", {"--as=100663296"}, {}, -1, ""},
		{"128 MB", {"--as=134217728"}, {}, -1, ""},
		{"176 MB", {"--as=184549376"}, {}, -1, ""},
		{"240 MB", {"--as=251658240"}, {}, -1, ""},
		{"a stack of 64 KB",
		 {"--stack=65536"},
		 {},
		 1,
		 "pocketflame: the stack limit is too small: "},
		{"a stack of 64 KB that may grow",
		 {"--stack=65536:unlimited"},
		 {},
		 0,
		 ""},
		{"a stack of 64 KB that may grow to 256 KB",
		 {"--stack=65536:262144"},
		 {},
		 0,
		 ""},
		{"a stack of exactly 256 KB", {"--stack=262144"}, {}, 0, ""},
		{"a stack of 128 KB",
		 {"--stack=131072"},
		 {},
		 1,
		 "pocketflame: the stack limit is too small: 128 KB, under "
		 "the 256 KB a render needs"},
		{"a stack of 192 KB",
		 {"--stack=196608"},
		 {},
		 1,
		 "pocketflame: the stack limit is too small: 192 KB, under "
		 "the 256 KB a render needs"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		outcome o = run_program(c.env, {c.limits, 2000});
		if (c.status >= 0) {
			EXPECT_EQ(o.status, c.status) << o.err;
		}
		if (o.status == 0) {
			EXPECT_EQ(o.err, "");
		} else {
			EXPECT_EQ(o.status, 1) << o.err;
			EXPECT_EQ(last_line(o.err).rfind("pocketflame: ", 0),
				  0u)
				<< o.err;
			EXPECT_EQ(last_line(o.err).rfind(c.we_say, 0), 0u)
				<< o.err;
			EXPECT_EQ(lines(o.err), 1u) << o.err;
		}
		EXPECT_EQ(o.out, "");
	}
}

// At a hard stack limit of 12-18 KB printf ran out of stack after
// "pocketflame: ". The whole line, or, lower still, the dynamic loader's
// crash before the program runs, as any program has: never half a line.
TEST(cli, a_tiny_stack_gives_the_whole_line_or_fails_before_main)
{
	if (emulated())
		GTEST_SKIP() << "the emulator needs a stack of its own";
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer needs more stack";
#endif
	for (int kb : {12, 14, 16, 18})
		for (int i = 0; i < 3; i++) {
			SCOPED_TRACE(std::to_string(kb) + " KB");
			outcome o = run_program(
				{}, {{"--stack=" + std::to_string(kb << 10)}});
			if (o.status == 128 + SIGSEGV) {
				EXPECT_EQ(o.err, "");
			} else {
				EXPECT_EQ(o.status, 1);
				EXPECT_EQ(o.err,
					  "pocketflame: the stack limit is too "
					  "small: " +
						  std::to_string(kb) +
						  " KB, under the 256 KB a "
						  "render needs\n");
			}
			EXPECT_EQ(o.out, "");
		}
}

// No such process, or only its exit status left for its parent to take.
static bool gone(pid_t pid)
{
	std::string path = "/proc/" + std::to_string(pid) + "/stat";
	FILE *f = fopen(path.c_str(), "r");
	if (!f)
		return true;
	char st[512];
	size_t n = fread(st, 1, sizeof st - 1, f);
	fclose(f);
	st[n] = 0;
	const char *e = strrchr(st, ')');
	return e && e[1] && e[2] == 'Z';
}

// A private X server for the cases that need a display, the one the
// scripts and the other tests use (scripts/headless --server), with a
// screen of the given size and depth, ended with the test program; ""
// without one.
std::string x_display(const std::string &screen = "320x240x24")
{
	static std::map<std::string, std::string> displays;
	static std::map<std::string, pid_t> servers;
	std::string &display = displays[screen];
	pid_t &server = servers[screen];
	if (server || access("/usr/bin/Xvfb", X_OK))
		return display;
	std::string dir = __FILE__;
	dir.erase(dir.find_last_of('/') + 1);
	std::string cmd = dir + "../scripts/headless --server --screen " +
			  screen + " 2>/dev/null";
	FILE *f = popen(cmd.c_str(), "r");
	char n[32];
	long pid = 0;
	if (f && fscanf(f, ":%31s %ld", n, &pid) == 2 && pid > 0) {
		display = std::string(":") + n;
		server = pid_t(pid);
	}
	if (f)
		pclose(f);
	static bool ends;
	if (server && !ends) {
		ends = true;
		// Not a child of ours: waited for by looking.
		atexit([] {
			for (auto &s : servers)
				if (s.second) {
					kill(s.second, SIGTERM);
					for (int i = 0;
					     i < 500 && !gone(s.second); i++)
						usleep(10000);
				}
		});
	}
	return display;
}

// On X, with the connection to the server among the program's files: a
// standard fd closed at start must not be reused, or the messages go into
// the X protocol and the program waits for an answer for ever, SIGTERM or
// not; and with hardly a file left, the message still comes, without the
// library's noise (its false "setting to all white", the file echoed).
TEST(cli, standard_fds_and_few_files_on_x)
{
	if (emulated())
		GTEST_SKIP() << "the handheld's SDL has no X11 driver";
	const std::string display = x_display();
	if (display.empty())
		GTEST_SKIP() << "no Xvfb";
	const std::string dark = palette_file("dark1.xml", -1, "00010101");
	const std::string junk =
		file_with("junk4k.xml", std::string(4096, 'x'));
	const struct {
		const char *name;
		std::vector<std::string> env;
		start how;
		int status; // -1: 0, or 1 with our line
	} cases[] = {
		{"stderr closed, no palette file",
		 {"flam3_palettes=/nonexistent"},
		 {{}, 0, {2}},
		 1},
		{"stderr closed, the library's line in every draw",
		 {"flam3_palettes=" + dark},
		 {{}, 3000, {2}},
		 0},
		{"5 files, a file that is not XML",
		 {"flam3_palettes=" + junk},
		 {{"--nofile=5"}},
		 1},
		{"6 files, a file that is not XML",
		 {"flam3_palettes=" + junk},
		 {{"--nofile=6"}},
		 1},
		{"7 files, a file that is not XML",
		 {"flam3_palettes=" + junk},
		 {{"--nofile=7"}},
		 1},
		{"5 files", {}, {{"--nofile=5"}, 2000}, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> env = c.env;
		env.push_back("DISPLAY=" + display);
		env.push_back("SDL_VIDEODRIVER=x11");
#if defined(__SANITIZE_ADDRESS__)
		// Classic SDL's libX11 leaks 24 bytes at exit: not ours.
		env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
		outcome o = run_program(env, c.how);
		if (c.status >= 0) {
			EXPECT_EQ(o.status, c.status) << o.err;
		}
		if (o.status == 0) {
			EXPECT_EQ(o.err, "");
		} else if (c.how.closed.empty()) {
			EXPECT_EQ(o.status, 1) << o.err;
			EXPECT_EQ(last_line(o.err).rfind("pocketflame: ", 0),
				  0u)
				<< o.err;
			// The library's first word may come first.
			EXPECT_LE(lines(o.err), 2u) << o.err;
			EXPECT_EQ(o.err.find("xxxx"), std::string::npos)
				<< o.err;
			EXPECT_EQ(o.err.find("white"), std::string::npos)
				<< o.err;
		}
	}
}

// On an 8-bit X screen SDL 2 has neither a pixel format for the window nor
// a renderer, so sdl12-compat cannot set the mode; classic SDL converts.
TEST(cli, an_8_bit_x_screen)
{
	if (emulated())
		GTEST_SKIP() << "the handheld's SDL has no X11 driver";
	const std::string display = x_display("640x480x8");
	if (display.empty())
		GTEST_SKIP() << "no Xvfb";
	const struct {
		const char *name;
		std::string sdl;
		std::string we_say; // "": runs
	} cases[] = {
		{"classic SDL", "LD_LIBRARY_PATH", ""},
		{"sdl12-compat", "LD_LIBRARY_PATH=" SDL12_COMPAT,
		 "pocketflame: cannot set the 320x240x32 video mode: "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> env = {"DISPLAY=" + display,
						"SDL_VIDEODRIVER=x11", c.sdl};
#if defined(__SANITIZE_ADDRESS__)
		env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
		outcome o = run_program(env, {{}, 2000});
		EXPECT_EQ(o.status, c.we_say.empty() ? 0 : 1) << o.err;
		if (c.we_say.empty()) {
			EXPECT_EQ(o.err, "");
		} else {
			EXPECT_EQ(o.err.rfind(c.we_say, 0), 0u) << o.err;
			EXPECT_EQ(lines(o.err), 1u) << o.err;
		}
	}
}

// The library's workers get stacks as large as the stack limit: with 512 MB
// stacks, 320 MB of address space has room for none of them, 900 MB for
// one. SIGTERM ends a program that renders and then waits.
TEST(cli, workers_that_cannot_start)
{
	if (emulated())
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
		outcome o =
			run_program({}, {{c.as, "--stack=536870912"}, 2000});
		EXPECT_EQ(o.status, c.status) << o.err;
		EXPECT_EQ(last_line(o.err).rfind(c.we_say, 0), 0u) << o.err;
		if (c.we_say.empty()) {
			EXPECT_EQ(o.err, "");
		}
	}
}

} // namespace
