// The translation layer over the resource texts and dialogs (the message block in the module
// file, dialog scaling and right-to-left layout).
//
// Not built yet: without a message block every text stays as in the resources, which is what
// the program shows for a module that carries no block. The calls are in place so that the
// layer slots in unchanged.
#pragma once

#include <windows.h>

// Finds and loads the message block of the module file; called once before any dialog.
void loadMessageBlock(const char* modulePath);

// Called first by every dialog procedure with its template name.
void dialogHook(HWND dialog, UINT message, const char* templateName);
