// The two forms of a Unicode name in a file header's name field: the whole field in UTF-8
// (when it holds no zero byte), or a narrow name, a zero byte and a compact encoding of the
// UTF-16 name that refers back to the narrow bytes wherever the two agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Strings.h"

// The UTF-8 form is decoded by utf8ToWide (platform/Strings.h).

// The encoded form. field is the kept name field (fieldSize bytes: the narrow name, its zero
// byte, then encodedCount encoded bytes starting at encodedStart). Bytes needed beyond the kept
// field read as zero, so a cut or hostile field can never make the decoder read outside it.
// Returns the number of units written; the result is terminated within capacity.
size_t decodeName(const uint8_t* field, size_t fieldSize, size_t encodedStart, size_t encodedCount,
                  WideChar* wide, size_t capacity);
