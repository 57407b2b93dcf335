// Library loading that never looks into the module's own folder.
//
// A setup module is usually started from a download folder, where anyone who could drop a
// file may have placed a DLL named like a system library; after the "runas" restart it would
// run elevated. Every library the module loads itself comes from the system folder, and the
// process's default search is narrowed to it for what OLE and the shell load on its behalf.
#pragma once

#include <windows.h>

// First thing at start: the system folder becomes the only default search place where the
// system supports it (looked up at run time), and the current folder leaves the search.
void restrictLibrarySearch();

// True when restrictLibrarySearch could narrow the default search.
bool librarySearchRestricted();

// Loads a system library by its bare name (e.g. "riched20.dll") from the system folder only:
// through the system-folder search flag when supported (so side-by-side redirection still
// applies), otherwise by its full path. Null when it cannot be loaded.
HMODULE loadSystemLibrary(const char* name);

// A function of a system library loaded as above (the library stays loaded), or null. For
// libraries the module must not import: an import is resolved before the module's first
// instruction, when the search cannot be narrowed yet.
void* systemLibraryFunction(const char* library, const char* function);

// The UI libraries of the start dialog: the two rich edit libraries, the common controls (and
// their classes) and the shell allocator. Failures are ignored: the dialog degrades.
void loadUiLibraries();
void unloadUiLibraries();

// InitCommonControls through the run-time loaded library (also used by the HTML viewer).
void initCommonControlsOnce();

// The shell's allocator held since loadUiLibraries, or null.
struct IMalloc;
IMalloc* shellAllocator();
