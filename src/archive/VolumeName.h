// The name of the next volume of a set, from the name of the current one. Old numbering keeps
// the number in the extension (name.vok, name.v00, name.v01, ...); new numbering in the last
// run of digits before it (name.part1.vok, name.part2.vok, ...).
#pragma once

#include <cstddef>

#include "platform/Strings.h"

// Turns name (and wideName, when not null and not empty) in place into the next volume's name.
// capacity is the size of both buffers.
void nextVolumeName(char* name, WideChar* wideName, size_t capacity, bool oldNumbering);
