// The wide-name rule on POSIX: the system takes UTF-8 names, so a wide name, when given, is
// converted and used; otherwise the ANSI (UTF-8) name. Either way every "\" becomes "/": the core
// builds Windows paths, and a POSIX file name with a backslash in it is not worth their safety.
#pragma once

#include "platform/Strings.h"

// Big enough for any 1023-unit wide name in UTF-8.
constexpr size_t SystemNameSize = NameBufferSize * 4;

// The name to pass to the system, always made in buffer (SystemNameSize bytes).
const char* systemName(const char* name, const WideChar* wideName, char* buffer);
