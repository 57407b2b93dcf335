// Paths and names: separators "\" and "/", drive separator ":". ANSI walks step over double-byte
// characters (Strings.h). Buffers hold NameBufferSize (1024) characters, at most 1023 significant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Strings.h"

inline bool isPathSeparator(char c) { return c == '\\' || c == '/'; }
inline bool isPathSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

// The name part: just after the last separator; ‹C:file› gives ‹file›; otherwise the whole text.
const char* pointToName(const char* path);
char* pointToName(char* path);
const WideChar* pointToName(const WideChar* path);
WideChar* pointToName(WideChar* path);
// The last character of a non-empty text (double-byte aware); the terminator of an empty one.
const char* pointToLastChar(const char* text);
char* pointToLastChar(char* text);
// Copies the folder part (with its final separator), at most size - 1 characters, terminated.
void copyFolderPart(const char* path, char* buffer, size_t size);
void copyFolderPart(const WideChar* path, WideChar* buffer, size_t size);
// ‹C:\dir\file› -> ‹C:\dir›; ‹C:\file› -> ‹C:\›; ‹dir\file› -> ‹dir›; ‹file› -> empty.
void removeNameFromPath(char* path);
void removeNameFromPath(WideChar* path);
// The "." of the extension in the name part, or null.
const char* getExtension(const char* name);
char* getExtension(char* name);
// extension without its dot; compared ignoring case.
bool hasExtension(const char* name, const char* extension);
// Whether the wide name (when given and not empty), else the ANSI name, holds "*" or "?".
bool hasWildcards(const char* name, const WideChar* wideName);

// Turns a path stored in an archive into a relative path inside the destination: drops
// everything up to the last parent step, drives, ‹\\server\share\› prefixes and leading
// separators and dots; a lone ‹..› becomes empty. The result points at the cleaned start inside
// path; when output is given the cleaned text (cut to 1023 characters) is copied there (output
// may be path itself).
const char* cleanArchivePath(const char* path, char* output = nullptr);
const WideChar* cleanArchivePath(const WideChar* path, WideChar* output = nullptr);

// False for names the file system would refuse: empty, ":" at or after the third character,
// control characters, a space before a separator, any of ?*<>|".
bool isUsableName(const char* name);
// Replaces each of those characters by "_" in place.
void makeNameUsable(char* name);
void makeNameUsable(WideChar* name);

// Every "/" becomes "\": in place when buffer is null, else into buffer (size bytes; made empty
// when the text does not fit).
void slashesToBackslashes(char* text, char* buffer = nullptr, size_t size = 0);
// ‹X:› at the start, any case.
bool isDriveLetterPath(const char* path);
// ‹C:\› for a drive path, ‹\\server\share\› for a UNC path, empty otherwise. buffer: 1024 bytes.
void getPathRoot(const char* path, char* buffer);
// The number after the last ";" (0 when none); with cut the ";" becomes the terminator, in both
// names (wideName may be null).
uint32_t splitVersionSuffix(char* name, WideChar* wideName, bool cut);
// The wide name when given and not empty (copied into buffer when it is another buffer), else
// the ANSI name converted. buffer: NameBufferSize units. Returns buffer.
WideChar* wideNameOf(const char* name, const WideChar* wideName, WideChar* buffer);
