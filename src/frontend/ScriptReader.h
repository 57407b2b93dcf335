// Reading the SFX script text: lines, comma-separated fields, text blocks and message escapes.
#pragma once

#include <cstddef>

class ScriptHost;

enum : size_t {
  kScriptLineCapacity = 4096,  // a line keeps at most 4095 characters, "=" included
  kTextBlockCapacity = 65536,
};

struct ScriptLine {
  bool cut;        // the physical line was longer; its rest is read as the next line
  bool hadEquals;  // an "=" separated a name from a value
};

// Reads the line at position into name (and, when value is not null, splits it at the first
// "=" into name and value, expanding the environment in the value with host). Both buffers
// hold kScriptLineCapacity bytes. Returns the position of the next line, or null when position
// is null or at the end of the text.
const char* readScriptLine(const char* position, char* name, char* value, ScriptLine* line,
                           ScriptHost* host);

// Copies the next comma-separated field of source into field (at most capacity - 1 bytes).
// Returns the position of the field after it, or null (field empty) when source is null or
// empty.
const char* splitField(const char* source, char* field, size_t capacity);

// Collects the text block that follows a command line (position is the line after it).
// Returns new heap text for free(), or null when memory is exhausted.
char* readTextBlock(const char* position);

// In place: backslash-n becomes LF, two backslashes one.
void unescapeMessage(char* text);
