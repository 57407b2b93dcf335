// Text from an archive on its way to a terminal or a listing: control characters in names
// (ESC starting a terminal sequence, CR overwriting the line, line feeds faking lines) are
// shown as backslash escapes instead of acting, the way `ls -b` shows them.
#pragma once

#include <string>

// text with every C0 control character, DEL and every C1 control character (U+0080..U+009F
// in UTF-8) written as an escape: \a \b \t \n \v \f \r, or \ooo (octal, per byte) for the
// others. Everything else, backslashes included, is kept as it is.
std::string escapedForTerminal(const char* text);
