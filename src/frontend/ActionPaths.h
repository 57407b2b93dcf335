// Path rules of the actions around extraction: which Delete values stay inside the
// destination, when a folder is a drive root, and the remembered destinations' registry names
// and the checks their stored values must pass.
#pragma once

#include <cstddef>

// True when a Delete value can only match inside the destination: relative, no drive, no
// root or share, no ".." component, no ":" (streams), not empty.
bool isConfinedDeleteMask(const char* value);

// A drive or share root, where a wildcard Delete must not reach into folders: shorter than 4
// characters, or no longer than its root (‹C:\›, ‹\\server\share\›).
bool isRootFolder(const char* path);

// The registry value name of a script path: every ":", "\" and "/" becomes "%".
void rememberedValueName(const char* scriptPath, char* out, size_t capacity);

// A destination read back from the registry is anyone's text who could write there: accepted
// only when it is a usable folder path without control characters, wildcards or quotes,
// without a ".." component and without a stream colon. Trailing blanks are dropped.
bool acceptRememberedDestination(char* path);
