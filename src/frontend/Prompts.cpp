/*
 * Puts the questions of an extraction run to the user: the license, replacing or renaming a file,
 * a password, the next volume, and a file to open or save. Most are modal dialogs whose procedure
 * turns a button into a result code through EndDialog, which the calling function then maps to its
 * own answer. Entered names go back through the caller's buffer, while the password passes through
 * the shared run state, which also remembers "all" answers for later files. Cancelling a replace
 * or password question sets the stop state as well.
 */
#include "frontend/Prompts.h"

#include <windows.h>
#include <commdlg.h>
#include <cderr.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/SecureWipe.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/RunState.h"
#include "frontend/SafeLibraries.h"
#include "frontend/SfxScript.h"
#include "frontend/Win32ScriptHost.h"
#include "html/HtmlViewer.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

// --- License dialog ---------------------------------------------------------------------------

enum LicenseItem : int { LicenseText = 101, LicenseBitmap = 102 };

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "LICENSEDLG");
  RunState& state = runState();
  switch (message) {
    case WM_INITDIALOG: {
      FrontEnd& fe = frontEnd();
      if (fe.bitmap) SendDlgItemMessageA(dialog, LicenseBitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fe.bitmap));
      if (fe.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(fe.icon));
      Win32ScriptHost host;
      // Runs before the license text is tested, so that a text set by this stage of the script is
      // seen below.
      applyScript(host, state, dialog, state.CommentText, kStageLicense);
      // With no text there is nothing to accept, so the dialog ends with the same result as OK
      // before it is ever shown.
      if (state.LicenseText == nullptr) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (fe.licenseViewer)
        fe.licenseViewer->show(fe.module, GetDlgItem(dialog, LicenseText), state.LicenseText);
      else
        SetDlgItemTextA(dialog, LicenseText, state.LicenseText);
      std::free(state.LicenseText);
      // The run state owns this allocation; clearing the pointer keeps later code from reading or
      // freeing it a second time.
      state.LicenseText = nullptr;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// --- Replace and rename -----------------------------------------------------------------------

enum ReplaceItem : int {
  // These numbers must match the controls of the REPLACEFILEDLG template, which the compiler does
  // not check against them.
  ReplaceName = 101,
  ReplaceOldIcon = 102,
  ReplaceNewIcon = 103,
  ReplaceOldSize = 104,
  ReplaceNewSize = 105,
  ReplaceOldTime = 106,
  ReplaceNewTime = 107,
  ReplaceYes = 108,
  ReplaceNo = 109,
  ReplaceRename = 110,
  ReplaceYesAll = 111,
  ReplaceNoAll = 112,
  ReplaceCancel = 113,
};

// Starts at 1 because DialogBoxParamA itself returns 0 or -1 when it fails; askReplace treats
// those two like ResultKeep.
enum ReplaceResult : int {
  ResultReplace = 1,
  ResultKeep = 2,
  ResultReplaceAll = 3,
  ResultRename = 4,
  ResultCancel = 5,
  ResultKeepAll = 6,
};

// The new file's size and time, for the dialog that is about to open.
uint32_t PendingSize = 0;
// Date in the high word, time in the low word. Both values travel through variables because the
// dialog's single parameter already carries the name, so only one replace question can be open at
// a time.
uint32_t PendingDosTime = 0;

void showTime(HWND dialog, int item, const SYSTEMTIME& time) {
  char date[128], clock[128];
  // A failed call leaves an empty string, so the text below is never built from uninitialised
  // bytes.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock) == 0) clock[0] = 0;
  char text[512];
  std::snprintf(text, sizeof text, "%s %s %s", resourceText(TextModifiedOn), date, clock);
  SetDlgItemTextA(dialog, item, text);
}

void showSize(HWND dialog, int item, int64_t size) {
  char number[32];
  formatNumber(size, number, sizeof number);
  // The extra 40 bytes take the number, at most 31 characters, and the space after it.
  char text[ResourceTextSize + 40];
  std::snprintf(text, sizeof text, "%s %s", number, resourceText(TextBytes));
  SetDlgItemTextA(dialog, item, text);
}

void initReplaceDialog(HWND dialog, const char* name) {
  char shown[kPathCapacity];
  // The slashes are changed in a copy, because askReplace goes on using name with its own
  // separators.
  copyTerminated(shown, name, sizeof shown);
  slashesToBackslashes(shown);
  SetDlgItemTextA(dialog, ReplaceName, shown);

  SHFILEINFOA info = {};
  HICON icon = nullptr;
  // SHGFI_ICON hands over an icon that the program must destroy. The control keeps the handle
  // until endReplaceDialog fetches it back.
  if (SHGetFileInfoA(shown, 0, &info, sizeof info, SHGFI_ICON) != 0) icon = info.hIcon;
  if (icon) SendDlgItemMessageA(dialog, ReplaceOldIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(shown, &found);
  // Without an entry for the existing file, the sizes, the times and the new file's icon stay as
  // the template has them.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  FILETIME local;
  SYSTEMTIME time;
  // The file system keeps the time in UTC, so it is converted to local time to be comparable with
  // the archive's.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time))
    showTime(dialog, ReplaceOldTime, time);
  // The whole size: a file of 2 GiB or more is not shown as a negative number.
  if (!isFolder)
    showSize(dialog, ReplaceOldSize,
             static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow));
  // The same handle as for the old file, not a second icon, so it must be destroyed once only.
  if (icon) SendDlgItemMessageA(dialog, ReplaceNewIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  // The archive's DOS time is local time already.
  FILETIME newTime;
  if (DosDateTimeToFileTime(HIWORD(PendingDosTime), LOWORD(PendingDosTime), &newTime) &&
      FileTimeToSystemTime(&newTime, &time))
    showTime(dialog, ReplaceNewTime, time);
  // If the existing item is a folder, a new size of 0 is left out, but a file with content still
  // shows its size.
  if (!isFolder || PendingSize != 0) showSize(dialog, ReplaceNewSize, static_cast<int64_t>(PendingSize));
}

// The result buttons all end the dialog through here, so that the icon made in initReplaceDialog
// is released whichever is pressed.
void endReplaceDialog(HWND dialog, int result) {
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, ReplaceOldIcon, STM_GETICON, 0, 0));
  if (icon) DestroyIcon(icon);
  EndDialog(dialog, result);
}

INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      initReplaceDialog(dialog, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ReplaceYes: endReplaceDialog(dialog, ResultReplace); return TRUE;
        case ReplaceYesAll: endReplaceDialog(dialog, ResultReplaceAll); return TRUE;
        case ReplaceRename: endReplaceDialog(dialog, ResultRename); return TRUE;
        case ReplaceNo: endReplaceDialog(dialog, ResultKeep); return TRUE;
        case ReplaceNoAll: endReplaceDialog(dialog, ResultKeepAll); return TRUE;
        case ReplaceCancel:
        // Windows also sends IDCANCEL for the Esc key and the close box, so both count as
        // cancelling.
        case IDCANCEL: endReplaceDialog(dialog, ResultCancel); return TRUE;
        default: return FALSE;
      }
    default:
      return FALSE;
  }
}

enum RenameItem : int { RenameOld = 101, RenameNew = 102 };

INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "RENAMEDLG");
  // Holds the caller's buffer from WM_INITDIALOG until OK. It must have kPathCapacity bytes and
  // outlive the dialog, and being static it allows only one rename dialog at a time.
  static char* Name = nullptr;
  switch (message) {
    case WM_INITDIALOG:
      Name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, RenameOld, Name);
      SetDlgItemTextA(dialog, RenameNew, Name);
      // the new name is what the user came to type
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, RenameNew)), TRUE);
      // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its default
      // control.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The whole buffer: a longer new name is not cut into another name.
        char typed[kPathCapacity];
        typed[0] = 0;
        GetDlgItemTextA(dialog, RenameNew, typed, sizeof typed);
        // An emptied field is no new name: the replace question comes back.
        if (typed[0] == 0) {
          EndDialog(dialog, 0);
          return TRUE;
        }
        // The only write to the caller's name, so a cancelled or emptied rename leaves it ready
        // for the question to be asked again.
        copyTerminated(Name, typed, kPathCapacity);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// --- Password -----------------------------------------------------------------------------------

enum PasswordItem : int { PasswordEdit = 101, PasswordName = 102 };

// Overwrites the edit's own text before the control goes, so the typed password does not
// linger in the freed memory of the dialog.
void wipeEdit(HWND edit) {
  int length = GetWindowTextLengthA(edit);
  if (length <= 0) return;
  char filler[kPasswordCapacity * 2];
  // Clamped so that the terminator stays inside the filler. Typed text cannot reach this length,
  // because WM_INITDIALOG limits the edit to kPasswordCapacity - 1 characters.
  if (length >= static_cast<int>(sizeof filler)) length = sizeof filler - 1;
  std::memset(filler, ' ', static_cast<size_t>(length));
  filler[length] = 0;
  // Spaces of the password's own length replace its characters first; only then is the control
  // emptied.
  SetWindowTextA(edit, filler);
  SetWindowTextA(edit, "");
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, PasswordName, reinterpret_cast<const char*>(lParam));
      SendDlgItemMessageA(dialog, PasswordEdit, EM_LIMITTEXT, kPasswordCapacity - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        RunState& state = runState();
        // Read out before the wipe below destroys it. The copy in PasswordBuffer lives on until
        // askPassword has taken it and wiped it.
        GetDlgItemTextA(dialog, PasswordEdit, state.PasswordBuffer, kPasswordCapacity);
        state.PasswordBuffer[kPasswordCapacity - 1] = 0;
        wipeEdit(GetDlgItem(dialog, PasswordEdit));
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // A cancelled password is wiped as well, since it may have been typed in part or whole.
        wipeEdit(GetDlgItem(dialog, PasswordEdit));
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// --- Next volume --------------------------------------------------------------------------------

enum VolumeItem : int { VolumeName = 101, VolumeBrowse = 102 };

INT_PTR CALLBACK volumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "ASKNEXTVOL");
  // The caller's buffer, kept between messages. It supplies the suggested name and receives the
  // answer on OK.
  static char* Name = nullptr;
  switch (message) {
    case WM_INITDIALOG:
      Name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, VolumeName, Name);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case VolumeBrowse: {
          char chosen[kPathCapacity];
          // Browsing works on a copy, so leaving the file dialog without a choice changes neither
          // the field nor Name.
          copyTerminated(chosen, Name, sizeof chosen);
          char pattern[kPathCapacity];
          // The bare file name of the wanted volume serves as the filter, so the list shows that
          // file first of all.
          copyTerminated(pattern, pointToName(Name), sizeof pattern);
          if (openFileDialog(dialog, resourceText(TextNextVolume), chosen, false, pattern))
            SetDlgItemTextA(dialog, VolumeName, chosen);
          return TRUE;
        }
        case IDOK:
          // Name changes only on OK, and its buffer must hold kPathCapacity bytes. An emptied
          // field is accepted and gives an empty name.
          GetDlgItemTextA(dialog, VolumeName, Name, kPathCapacity);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// The parameter arrives as lParam of WM_INITDIALOG and loses its const on the way: the rename and
// volume dialogs write through it, so their callers must pass a writable buffer.
INT_PTR runDialog(const char* templateName, HWND owner, DLGPROC procedure, const void* parameter) {
  return DialogBoxParamA(frontEnd().module, templateName, owner, procedure,
                         reinterpret_cast<LPARAM>(parameter));
}

}  // namespace

int runLicenseDialog() {
  // With no owner given, a failure to create the dialog returns -1 and not 0, which leaves 0 to
  // mean Cancel.
  INT_PTR result = DialogBoxParamA(frontEnd().module, "LICENSEDLG", nullptr, licenseDialogProc, 0);
  // A dialog that cannot be created at all counts as accepted, as without a license.
  return result == 0 ? 0 : 1;
}

// Writes one letter to answer, without a terminator: Y to replace, N to keep, R when name now
// holds a new name, C to cancel. A rename may fill name up to kPathCapacity bytes.
void askReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
  RunState& state = runState();
  PendingSize = newSize;
  PendingDosTime = newDosTime;
  for (;;) {
    INT_PTR result;
    // An earlier "all" answer takes the place of the dialog but runs through the same switch, so
    // the attributes are still cleared for each file. OverwriteAll wins if both are set.
    if (state.OverwriteAll)
      result = ResultReplace;
    else if (state.SkipAll)
      result = ResultKeep;
    else
      result = runDialog("REPLACEFILEDLG", frontEnd().startDialog, replaceDialogProc, name);
    switch (result) {
      case ResultReplaceAll:
        state.OverwriteAll = true;
        [[fallthrough]];
      case ResultReplace:
        clearFileAttr(name, nullptr);  // a read-only file must not stop its replacement
        answer[0] = 'Y';
        return;
      case ResultRename:
        if (runDialog("RENAMEDLG", frontEnd().startDialog, renameDialogProc, name) == 1) {
          answer[0] = 'R';
          return;
        }
        continue;  // not renamed after all: ask again
      case ResultCancel:
        // The letter answers this one question; the stop state ends the run as a whole.
        runSignals().StopState = 1;
        answer[0] = 'C';
        return;
      case ResultKeepAll:
        state.SkipAll = true;
        [[fallthrough]];
      default:
        // ResultKeep, and a dialog that could not be made: the existing file stays.
        answer[0] = 'N';
        return;
    }
  }
}

// Takes the password from the switch field, else from what the dialog's buffer already holds, else
// from the dialog. False means that password is empty, or that nothing could be stored.
bool askPassword(int purpose, const char* name, char* password, size_t capacity) {
  RunState& state = runState();
  if (capacity == 0) return false;
  password[0] = 0;
  if (state.PasswordSwitch[0] != 0) {
    copyTerminated(password, state.PasswordSwitch, capacity < kPasswordCapacity ? capacity : kPasswordCapacity);
    return password[0] != 0;
  }
  if (state.PasswordBuffer[0] == 0) {
    HWND owner = frontEnd().startDialog;
    // Purpose 2 goes without an owner when the start window is missing or hidden; other purposes
    // pass it unchanged.
    if (purpose == 2 && (owner == nullptr || !IsWindowVisible(owner))) owner = nullptr;
    INT_PTR result = runDialog("GETPASSWORD1", owner, passwordDialogProc, name != nullptr ? name : "");
    if (result != 1) {
      // The buffer is cleared on this path too, so that no remainder is taken for a password by
      // the next call.
      secureWipe(state.PasswordBuffer, sizeof state.PasswordBuffer);
      // Only 0, the Cancel button's result, stops the run; -1 from a dialog that could not be made
      // does not.
      if (result == 0) runSignals().StopState = 1;
      return false;
    }
  }
  copyTerminated(password, state.PasswordBuffer, capacity < kPasswordCapacity ? capacity : kPasswordCapacity);
  // Later files (and an elevated restart) take it from the switch field; the dialog's copy
  // is not needed any more.
  if (password[0] != 0) copyTerminated(state.PasswordSwitch, state.PasswordBuffer, kPasswordCapacity);
  // Wiped only after both copies are made. An empty entry is not stored in the switch field, so
  // the next call asks again.
  secureWipe(state.PasswordBuffer, sizeof state.PasswordBuffer);
  return password[0] != 0;
}

// The name is both the suggestion shown and the place for the answer, so it needs kPathCapacity
// writable bytes.
bool askNextVolume(char* name) {
  // A dialog that cannot be made answers Cancel: the volume is reported missing instead of
  // being looked for again and again.
  return runDialog("ASKNEXTVOL", frontEnd().startDialog, volumeDialogProc, name) == 1;
}

// The text in file is the suggested name and is replaced by the choice; the buffer must hold
// kPathCapacity bytes, as that size is passed on to the dialog.
bool openFileDialog(HWND owner, const char* title, char* file, bool save, const char* pattern) {
  char filter[512];
  size_t n = 0;
  auto add = [&](const char* text) {
    size_t length = std::strlen(text) + 1;
    // The filter is a row of label and pattern pairs, each string with its terminator, closed by
    // one more zero. The extra 1 keeps room for that last zero.
    if (n + length + 1 > sizeof filter) return false;
    std::memcpy(filter + n, text, length);
    n += length;
    return true;
  };
  // A pattern too long for the list is left out rather than written past it.
  if (pattern != nullptr && pattern[0] != 0 && 2 * (std::strlen(pattern) + 1) + 64 < sizeof filter) {
    // The pattern is its own label. One of 222 characters still passes the test: twice 223 is 446
    // bytes, which leaves 66 for the entry that shows all files.
    add(pattern);
    add(pattern);
  }
  const char* allFiles = resourceText(TextAllFiles);
  if (!add(allFiles) || !add("*")) {
    // The label did not fit, so the list starts over with "*" as both label and pattern; a
    // half-written pair would shift the ones after it.
    n = 0;
    add("*");
    add("*");
  }
  filter[n] = 0;

  char folder[kPathCapacity];
  folder[0] = 0;
  bool hasFolder = std::strchr(file, '\\') != nullptr || std::strchr(file, '/') != nullptr ||
                   std::strchr(file, ':') != nullptr;
  if (!hasFolder) {
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    // A result of at least the buffer size is the size needed, not a path, so the choice of folder
    // is then left to the dialog.
    if (length == 0 || length >= sizeof folder) folder[0] = 0;
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    OPENFILENAMEA info = {};
    info.lStructSize = sizeof info;
    info.hwndOwner = owner;
    info.hInstance = frontEnd().module;
    info.lpstrFilter = filter;
    info.lpstrFile = file;
    info.nMaxFile = kPathCapacity;
    info.lpstrTitle = title;
    info.lpstrInitialDir = folder[0] != 0 ? folder : nullptr;
    info.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    // The common dialogs are looked up at run time: imported, their library (and what it
    // imports in turn) would be searched for beside the module before the search is narrowed.
    using FileDialogFn = BOOL(WINAPI*)(OPENFILENAMEA*);
    using ExtendedErrorFn = DWORD(WINAPI*)();
    auto dialog = reinterpret_cast<FileDialogFn>(
        systemLibraryFunction("comdlg32.dll", save ? "GetSaveFileNameA" : "GetOpenFileNameA"));
    auto extendedError = reinterpret_cast<ExtendedErrorFn>(systemLibraryFunction("comdlg32.dll", "CommDlgExtendedError"));
    if (dialog == nullptr) return false;
    BOOL chosen = dialog(&info);
    if (chosen) return true;
    // The error code is 0 after a plain cancel, so that ends here too. Only a refused file name
    // leads to the second attempt.
    if (extendedError == nullptr || extendedError() != FNERR_INVALIDFILENAME) return false;
    file[0] = 0;  // the dialog refused the name it was given: once more without it
  }
  return false;
}

void formatNumber(int64_t value, char* out, size_t capacity) {
  static char separator[2] = {0, 0};
  if (separator[0] == 0) {
    char locale[8];
    // Only one byte is kept, so a lead byte would be half a character; then, or when the locale
    // has no separator, a comma is used. The result is remembered for later calls.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale) > 0 && locale[0] != 0 &&
        !isLeadByte(static_cast<uint8_t>(locale[0])))
      separator[0] = locale[0];
    else
      separator[0] = ',';
  }
  // Digits by hand: the system's formatter of older Windows versions knows no "ll" size.
  char digits[32];
  char* plain = digits + sizeof digits;
  *--plain = 0;
  // Negated as an unsigned value, because the smallest int64_t has no positive counterpart and
  // negating it directly would overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Runs at least once, so that 0 gives "0". The digits are written from the end backwards: 19 of
  // them, a sign and the terminator fit easily in 32 bytes.
  do {
    *--plain = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--plain = '-';
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  // Groups of three: 1234567 becomes 1,234,567 where the separator is a comma.
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  // Fails for instance when out is too small; the ungrouped digits are then copied instead.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, plain, &format, out, static_cast<int>(capacity)) == 0)
    copyTerminated(out, plain, capacity);
}
