// Deciding whether the author's text is HTML, and converting between plain text and HTML
// for the browser control and for the plain-text fallback. Single-byte ANSI text.
#pragma once

#include <cstddef>

// True when a "<" is followed by "/" and a ">" stands 2 to 19 places after the "<".
bool hasClosingTag(const char* text);

// The buffer size textToHtml needs for a text of this length.
size_t textToHtmlCapacity(size_t length);

// In place: prefixes the default style and turns blank lines and runs of blanks into HTML.
// buffer holds capacity bytes; the result is cut to fit. False (buffer unchanged) when
// memory is exhausted.
bool textToHtml(char* buffer, size_t capacity);

// Reduces HTML to readable text: new heap text for free(), or null when memory is exhausted.
char* htmlToText(const char* text);

// The default style element textToHtml writes first.
extern const char kDefaultStyle[];
