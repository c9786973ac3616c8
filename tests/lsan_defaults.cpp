// Linked into sanitized builds only.
extern "C" {
// The library keeps the text of a palette file it could not parse, and a
// render that the progress hook stops keeps its density estimation
// filters; the program then ends at once. libX11 keeps two strings, 24
// bytes in all, of the display SDL 1.2 opens and closes.
const char *__lsan_default_suppressions()
{
	return "leak:flam3_get_palette\nleak:flam3_create_de_filters\n"
	       "leak:libX11.so\n";
}
const char *__lsan_default_options()
{
	return "print_suppressions=0";
}
const char *__ubsan_default_options()
{
	return "halt_on_error=1:print_stacktrace=1";
}
}
