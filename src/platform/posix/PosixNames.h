// The wide-name rule on POSIX: the system takes UTF-8 names, so a wide name, when given, is
// converted and used; otherwise the ANSI (UTF-8) name is used as it is.
#pragma once

#include "platform/Strings.h"

// Big enough for any 1023-unit wide name in UTF-8.
constexpr size_t SystemNameSize = NameBufferSize * 4;

// The name to pass to the system; buffer (SystemNameSize bytes) receives a converted wide name.
const char* systemName(const char* name, const WideChar* wideName, char* buffer);
