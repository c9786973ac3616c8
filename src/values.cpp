// The palette file's attribute values, as the library asks libxml2 for
// them: its calls to xmlGetProp come here (the program's own symbols come
// before a shared library's; the handheld links statically and wraps the
// call). Two kinds of value it does not survive are kept from it. One that
// refers to an entity libxml2 would expand anew at every reference, with no
// bound on the work: a palette file declares none. And colour data that
// the library would read past the end of: it steps 8 characters a colour,
// whatever it read. Such a palette gets black, which is left out, as one
// without data is.
#include <cctype>
#include <cstdio>
#include <cstring>

#include <libxml/tree.h>

#include "pocketflame.h"

#if defined(POCKETFLAME_DEVICE)
#define get_prop __wrap_xmlGetProp
#else
#define get_prop xmlGetProp
#endif

// 256 colours that the library's reader takes whole, within the value.
static bool whole(const char *v)
{
	size_t n = strlen(v), at = 0;
	for (int i = 0; i < 256; i++) {
		unsigned r, g, b;
		if (at + 8 > n ||
		    sscanf(v + at, "00%2x%2x%2x", &r, &g, &b) != 3)
			return false;
		for (at += 8; isspace((unsigned char)v[at]);)
			at++;
	}
	return true;
}

extern "C" xmlChar *get_prop(const xmlNode *node, const xmlChar *name)
{
	const xmlAttr *a = node->properties;
	while (a && !xmlStrEqual(a->name, name))
		a = a->next;
	if (!a)
		return nullptr;
	bool text = true;
	for (const xmlNode *c = a->children; c; c = c->next)
		text = text && c->type == XML_TEXT_NODE;
	entities = entities || !text;
	xmlChar *v = text && a->children
			     ? xmlNodeListGetString(node->doc, a->children, 1)
			     : xmlCharStrdup("");
	if (v && xmlStrEqual(name, BAD_CAST "data") &&
	    !whole(reinterpret_cast<const char *>(v))) {
		xmlFree(v);
		static char black[256 * 8 + 1];
		if (!*black)
			memset(black, '0', sizeof black - 1);
		v = xmlCharStrdup(black);
	}
	return v;
}
