// The replace question for an existing file: the old and the new file side by side, with yes,
// no, rename, their "all" forms and cancel.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "DialogIds.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

// A dialog box that fails reports 0 or -1, which matches none of these values, so askReplace takes
// its default branch and keeps the file.
enum ReplaceResult : int {
  ResultReplace = 1,
  ResultKeep = 2,
  ResultReplaceAll = 3,
  ResultRename = 4,
  ResultCancel = 5,
  ResultKeepAll = 6,
};

// What the dialog shows of the new file, passed as its parameter.
struct ReplaceQuestion {
  // Points into the caller's buffer; the dialog reads it and changes only its own copy.
  const char* name;
  uint32_t newSize;
  uint32_t newDosTime;
};

// Date and clock are formatted apart: if one fails, its part stays empty and the other is still
// shown.
void showTime(HWND dialog, int item, const SYSTEMTIME& time) {
  char date[128], clock[128];
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock) == 0)
    clock[0] = 0;
  char text[512];
  std::snprintf(text, sizeof text, "%s %s %s", resourceText(TextModifiedOn), date, clock);
  SetDlgItemTextA(dialog, item, text);
}

void showSize(HWND dialog, int item, int64_t size) {
  char number[32];
  formatNumber(size, number, sizeof number);
  char text[ResourceTextSize + 40];
  std::snprintf(text, sizeof text, "%s %s", number, resourceText(TextBytes));
  SetDlgItemTextA(dialog, item, text);
}

// Works from what needs least to what needs most: name and icon first, then the data of the
// existing entry. If that entry cannot be found, the function returns early and the times, the
// sizes and the second icon stay unset.
void initReplaceDialog(HWND dialog, const ReplaceQuestion& question) {
  // The slashes are turned round in a copy, because askReplace still needs the name as the caller
  // wrote it.
  char shown[kPathCapacity];
  copyTerminated(shown, question.name, sizeof shown);
  slashesToBackslashes(shown);
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, shown);

  SHFILEINFOA info = {};
  HICON icon = nullptr;
  // An icon obtained with SHGFI_ICON belongs to the caller and has to be destroyed;
  // endReplaceDialog does that.
  if (SHGetFileInfoA(shown, 0, &info, sizeof info, SHGFI_ICON) != 0) icon = info.hIcon;
  if (icon)
    SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon),
                        0);

  WIN32_FIND_DATAA found;
  // The directory entry gives size, time and attributes without opening the file, so a file locked
  // by another program can be shown too.
  HANDLE search = FindFirstFileA(shown, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  FILETIME local;
  SYSTEMTIME time;
  // The file system keeps the time in UTC, so it is converted to local time before it is shown.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &time))
    showTime(dialog, IDC_REPLACE_OLD_TIME, time);
  // The whole size: a file of 2 GiB or more is not shown as a negative number.
  if (!isFolder)
    showSize(dialog, IDC_REPLACE_OLD_SIZE,
             static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) |
                                  found.nFileSizeLow));
  // Both controls show the same icon handle, so it must be destroyed only once.
  if (icon)
    SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon),
                        0);

  // The archive's DOS time is local time already.
  FILETIME newTime;
  // The high word is the date, the low word the time: 0x58210000 is 1 January 2024, midnight. A
  // value that cannot be converted leaves the time line unset.
  if (DosDateTimeToFileTime(HIWORD(question.newDosTime), LOWORD(question.newDosTime), &newTime) &&
      FileTimeToSystemTime(&newTime, &time))
    showTime(dialog, IDC_REPLACE_NEW_TIME, time);
  // The question carries no folder mark, so the existing entry decides: a size of 0 against a
  // folder is not shown.
  if (!isFolder || question.newSize != 0)
    showSize(dialog, IDC_REPLACE_NEW_SIZE, static_cast<int64_t>(question.newSize));
}

// Each button ends the dialog through here. The icon is fetched back from the control, so no other
// place has to remember the handle, and it must be read before the window goes.
void endReplaceDialog(HWND dialog, int result) {
  HICON icon =
      reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon) DestroyIcon(icon);
  EndDialog(dialog, result);
}

INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      // The parameter is a local of askReplace, valid while the modal dialog runs. It is needed
      // only here, so it is not kept in the user data.
      initReplaceDialog(dialog, *reinterpret_cast<const ReplaceQuestion*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_REPLACE_YES: endReplaceDialog(dialog, ResultReplace); return TRUE;
        case IDC_REPLACE_YES_ALL: endReplaceDialog(dialog, ResultReplaceAll); return TRUE;
        case IDC_REPLACE_RENAME: endReplaceDialog(dialog, ResultRename); return TRUE;
        case IDC_REPLACE_NO: endReplaceDialog(dialog, ResultKeep); return TRUE;
        case IDC_REPLACE_NO_ALL: endReplaceDialog(dialog, ResultKeepAll); return TRUE;
        case IDC_REPLACE_CANCEL:
        // Esc and the close box arrive as IDCANCEL and count as the Cancel button.
        case IDCANCEL: endReplaceDialog(dialog, ResultCancel); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

// Loops until there is an answer. Once an "all" answer has set its flag, later calls return
// without a dialog; if both flags are set, OverwriteAll wins.
ReplaceChoice askReplace(char* name, uint32_t newSize, uint32_t newDosTime) {
  RunState& state = runState();
  const ReplaceQuestion question = {name, newSize, newDosTime};
  for (;;) {
    INT_PTR result;
    if (state.OverwriteAll)
      result = ResultReplace;
    else if (state.SkipAll)
      result = ResultKeep;
    else
      result = runDialog("REPLACEFILEDLG", frontEnd().startDialog, replaceDialogProc, &question);
    switch (result) {
      // The "all" answer covers this file too, hence the fall into the single answer.
      case ResultReplaceAll: state.OverwriteAll = true; [[fallthrough]];
      case ResultReplace:
        clearFileAttr(name, nullptr);  // a read-only file must not stop its replacement
        return ReplaceChoice::Replace;
      case ResultRename:
        if (runRenameDialog(frontEnd().startDialog, name)) {
          return ReplaceChoice::Renamed;
        }
        continue;  // not renamed after all: ask again
      // The return value answers for this file only; StopState asks the whole run to end.
      case ResultCancel: runSignals().StopState = StopRequest::Stop; return ReplaceChoice::Cancel;
      case ResultKeepAll: state.SkipAll = true; [[fallthrough]];
      default:
        // ResultKeep, and a dialog that could not be made: the existing file stays.
        return ReplaceChoice::Keep;
    }
  }
}

void formatNumber(int64_t value, char* out, size_t capacity) {
  // Looked up on the first call and kept for the process. An empty separator, or one starting with
  // a lead byte, becomes a comma, as only one byte is kept.
  static char separator[2] = {0, 0};
  if (separator[0] == 0) {
    char locale[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale) > 0 &&
        locale[0] != 0 && !isLeadByte(static_cast<uint8_t>(locale[0])))
      separator[0] = locale[0];
    else
      separator[0] = ',';
  }
  // Digits by hand: the system's formatter of older Windows versions knows no "ll" size.
  char digits[32];
  // Filled from the end backwards. The longest value needs 19 digits, a sign and the zero, well
  // within 32 bytes.
  char* plain = digits + sizeof digits;
  *--plain = 0;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart and negating it
  // directly would overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    *--plain = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--plain = '-';
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  // Groups of three: 1234567 becomes 1,234,567 with a comma as separator.
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  // If the system cannot format the number, the plain digits are shown ungrouped.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, plain, &format, out, static_cast<int>(capacity)) ==
      0)
    copyTerminated(out, plain, capacity);
}
