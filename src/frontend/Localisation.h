// The translation layer over the resource texts and dialogs: the message block in the module
// file, dialog scaling and right-to-left layout. Without a block every text stays as in the
// resources.
#pragma once

#include <windows.h>

#include <cstddef>

// Finds and loads the message block of the module file and installs it for the string table;
// called once before any dialog. A path without "\" names a file in the module's folder.
void loadMessageBlock(const char* modulePath);

// Called first by every dialog procedure with its template name: right-to-left layout on
// WM_SETFONT, translation and scaling on WM_INITDIALOG.
void dialogHook(HWND dialog, UINT message, const char* templateName);

// Translates and, when the block asks for it, scales the dialog and its controls.
void localizeDialog(HWND dialog, const char* templateName);

// The translation of text (kind 0 string table, 1 dialog text with the template name as
// context) into out; a copy when there is none.
void translateText(const char* text, char* out, size_t capacity, const char* context, int kind);

// Whether dialogs are laid out right to left.
bool rightToLeftLayout();
