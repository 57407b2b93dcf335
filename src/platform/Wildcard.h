// Matching archive names against the options' file and exclusion masks. All comparisons ignore
// case. Masks and names are ANSI strings with "\" (or "/") as separator.
#pragma once

// The mask against a whole archive path: the entry itself, a folder that contains it, or the
// name part by wildcard within the mask's folder. Names beginning with "__vok_" never match.
bool matchPath(const char* mask, const char* name);
// A pattern with "*" and "?" against a name.
bool matchWildcard(const char* pattern, const char* name);
