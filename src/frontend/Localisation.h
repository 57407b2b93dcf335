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
// WM_SETFONT, translation and scaling on WM_INITDIALOG (and a prompt owned by another dialog
// is centred on it), the side bitmap's size on a change of DPI.
void dialogHook(HWND dialog, UINT message, const char* templateName);

// Translates and, when the block asks for it, scales the dialog and its controls.
void localizeDialog(HWND dialog, const char* templateName);

// The translation of text (kind 0 string table, 1 dialog text with the template name as
// context) into out; a copy when there is none.
void translateText(const char* text, char* out, size_t capacity, const char* context, int kind);

// Runs the dialog of the template (an ASCII name) modally. Dialogs are made as Unicode windows,
// so that their controls hold the template's texts on any code page (an ANSI dialog would get
// them through the ANSI code page: "??" for Chinese on a Western system), and the translation
// sees the true originals.
INT_PTR runDialogTemplate(const char* templateName, HWND owner, DLGPROC procedure,
                          LPARAM parameter);

// Shows the program's bitmap in the static control at the size the dialog gives that control
// (dialogs grow with their font and the screen's DPI, and the image at its own pixel size would
// leave a gap), again when the dialog moves to a screen of another DPI.
void showSideBitmap(HWND dialog, int controlId);

// Whether dialogs are laid out right to left.
bool rightToLeftLayout();
