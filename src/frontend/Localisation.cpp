/*
 * Translates the resource strings and dialogs through the module's message block, scales dialogs
 * as the block asks and keeps the side bitmap at its control's size. loadMessageBlock has to run
 * before the first dialog: it installs the string translator and settles RightToLeft, which
 * dialogHook reads at WM_SETFONT. Dialog procedures then hand their messages to dialogHook, which
 * translates and scales at WM_INITDIALOG and centres the result on its owner. String table and
 * window texts are looked up by their Chinese code-page form, and a text without a translation
 * stays as it is.
 */
#include "frontend/Localisation.h"

#include <cstring>

#include "frontend/FrontEnd.h"
#include "frontend/MessageBlock.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

bool RightToLeft = false;

// kWindowTextCapacity counts bytes in the char buffers but characters in the wide ones.
enum : size_t {
  kWindowTextCapacity = 1024,
  kScaleCapacity = 512,
  kMaxChildren = 512,
};

// A translation as the ANSI code page holds it (the block's texts may be UTF-8).
void translationToAnsi(const char* translation, char* out, size_t capacity) {
  // A block that is not UTF-8 is copied unconverted; a UTF-8 one goes through UTF-16 to reach the
  // ANSI code page.
  if (!moduleMessages().utf8Texts()) {
    copyTerminated(out, translation, capacity);
    return;
  }
  WideChar wide[kWindowTextCapacity];
  utf8ToWide(translation, wide, kWindowTextCapacity);
  char ansi[kWindowTextCapacity * 2];
  // A failed conversion leaves out as it was, so a string table text keeps its original.
  if (!wideToAnsi(wide, ansi, sizeof ansi)) return;
  copyTerminated(out, ansi, capacity);
  cutAnsiText(out, capacity - 1);
}

// The string table's texts pass through here on every resourceText call. The key is computed
// from the text's Chinese code-page form, which is what the resources hold on a Chinese system
// and what the blocks are made for, so a block serves on any system.
void translateStringText(int id, char* text, size_t capacity) {
  const char* original = builtInText(id);
  // text already holds the resource text and is overwritten only when a translation is found.
  if (original == nullptr) return;
  char key[kWindowTextCapacity];
  utf8ToChineseCodePage(original, key, sizeof key);
  char translation[kWindowTextCapacity];
  if (moduleMessages().lookup(key, nullptr, TextKindString, translation, sizeof translation))
    translationToAnsi(translation, text, capacity);
}

// The window's text in the Chinese code page (the key's form, see above); the ANSI text when the
// system lacks that code page.
void keyTextOf(HWND window, char* text, size_t capacity) {
  text[0] = 0;
  wchar_t wide[kWindowTextCapacity];
  if (GetWindowTextW(window, wide, kWindowTextCapacity) > 0 &&
      WideCharToMultiByte(936, 0, wide, -1, text, int(capacity), nullptr, nullptr) > 0)
    return;
  // Also reached when the converted text does not fit, since WideCharToMultiByte then returns 0.
  GetWindowTextA(window, text, int(capacity));
}

void translateWindowText(HWND window, const char* templateName) {
  char text[kWindowTextCapacity];
  keyTextOf(window, text, sizeof text);
  if (text[0] == 0) return;
  MessageBlock& block = moduleMessages();
  char translation[kWindowTextCapacity];
  if (!block.lookup(text, templateName, TextKindDialog, translation, sizeof translation) ||
      !sameConversions(text, translation))
    return;
  // UTF-8 translations are set as Unicode, so characters outside the ANSI code page survive. In
  // the other case an identical text is not set again: SetWindowTextA would read its bytes in the
  // system's code page and could garble a correct original.
  if (block.utf8Texts()) {
    WideChar wide[kWindowTextCapacity];
    utf8ToWide(translation, wide, kWindowTextCapacity);
    SetWindowTextW(window, reinterpret_cast<const wchar_t*>(wide));
  } else if (std::strcmp(text, translation) != 0) {
    SetWindowTextA(window, translation);
  }
}

// --- Side bitmap and placement -----------------------------------------------------------------

const char kSideBitmapProperty[] = "VokSideBitmap";
constexpr UINT kDpiChangedMessage = 0x02E0;            // WM_DPICHANGED
constexpr UINT kRescaleBitmapMessage = WM_APP + 0x5B;  // posted: the controls have their new size

// The bitmap resource drawn at width x height (halftone stretching); a few sizes are kept for
// the process's life, as the dialogs come and go.
HBITMAP sideBitmapOfSize(int width, int height) {
  struct Sized {
    int width, height;
    HBITMAP bitmap;
  };
  // The slots are filled in turn, so a fifth size replaces the first. The cache owns these bitmaps
  // and the front end owns the source; callers delete neither.
  static Sized cache[4];
  static int next = 0;
  for (const Sized& s : cache)
    if (s.bitmap && s.width == width && s.height == height) return s.bitmap;
  HBITMAP source = frontEnd().bitmap;
  BITMAP info;
  if (!source || !GetObjectA(source, sizeof info, &info)) return source;
  if (info.bmWidth == width && info.bmHeight == height) return source;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  if (from && to && bitmap) {
    HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, bitmap);
    SetStretchBltMode(to, HALFTONE);
    // GDI requires the brush origin to be set again after switching to HALFTONE, or the brush
    // pattern can be misaligned.
    SetBrushOrgEx(to, 0, 0, nullptr);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The old bitmaps go back in first, because a bitmap still selected into a device context
    // cannot be deleted or selected into another.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  ReleaseDC(nullptr, screen);
  if (!bitmap) return source;
  if (cache[next].bitmap) DeleteObject(cache[next].bitmap);
  cache[next] = {width, height, bitmap};
  next = (next + 1) % 4;
  return bitmap;
}

// A prompt owned by another dialog (the start dialog) without a placement of its own appears
// centred on its owner, within the owner's screen.
void centreOnOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (!owner || !IsWindowVisible(owner) || (GetWindowLongA(dialog, GWL_STYLE) & DS_CENTER)) return;
  RECT o, d;
  GetWindowRect(owner, &o);
  GetWindowRect(dialog, &d);
  int width = d.right - d.left, height = d.bottom - d.top;
  int x = o.left + ((o.right - o.left) - width) / 2, y = o.top + ((o.bottom - o.top) - height) / 2;
  MONITORINFO monitor;
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& area = monitor.rcWork;
    // Right and bottom are limited before left and top, so a dialog larger than the work area
    // keeps its top left corner visible: 1200 wide in an area from 0 to 1000, x becomes -200 and
    // then 0.
    if (x + width > area.right) x = area.right - width;
    if (y + height > area.bottom) y = area.bottom - height;
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
  }
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The product is formed in 64 bits so it cannot overflow, and the fraction is dropped: 333 at 150
// percent gives 499.
int scaled(int value, int percent) {
  return static_cast<int>(static_cast<long long>(value) * percent / 100);
}

}  // namespace

// out may be the same buffer as text; without a usable translation nothing needs copying then.
void translateText(const char* text, char* out, size_t capacity, const char* context, int kind) {
  char translation[kWindowTextCapacity];
  if (moduleMessages().lookup(text, context, kind, translation, sizeof translation) &&
      sameConversions(text, translation))
    translationToAnsi(translation, out, capacity);
  else if (out != text)
    copyTerminated(out, text, capacity);
}

bool rightToLeftLayout() { return RightToLeft; }

INT_PTR runDialogTemplate(const char* templateName, HWND owner, DLGPROC procedure,
                          LPARAM parameter) {
  wchar_t name[64];
  size_t n = 0;
  // Widening char by char is right for ASCII only; names are cut at 63 characters.
  for (; templateName[n] != 0 && n + 1 < sizeof name / sizeof name[0]; n++)
    name[n] = wchar_t(templateName[n]);
  name[n] = 0;
  return DialogBoxParamW(frontEnd().module, name, owner, procedure, parameter);
}

void loadMessageBlock(const char* modulePath) {
  char path[1024];
  if (std::strchr(modulePath, '\\') == nullptr) {
    char module[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
    // A result of MAX_PATH means the path was cut. Giving up here leaves the texts untranslated
    // and the layout left to right.
    if (n == 0 || n >= MAX_PATH) return;
    module[n] = 0;
    char* slash = std::strrchr(module, '\\');
    if (slash == nullptr) return;
    // Keeps the backslash, so "C:\dir\a.exe" becomes "C:\dir\" and the file name can be appended
    // directly.
    slash[1] = 0;
    if (std::strlen(module) + std::strlen(modulePath) >= sizeof path) return;
    std::strcpy(path, module);
    std::strcat(path, modulePath);
  } else {
    copyTerminated(path, modulePath, sizeof path);
  }
  MessageBlock& block = moduleMessages();
  if (block.loadFromFile(path)) setTextTranslator(translateStringText);

  // A dialog resource named "RTL" settles the direction by itself; the block's "LTR" entry is
  // consulted only without one.
  if (FindResourceA(frontEnd().module, "RTL", reinterpret_cast<LPCSTR>(RT_DIALOG)) != nullptr) {
    RightToLeft = true;
  } else {
    char direction[16];
    if (block.lookup("LTR", "LTR", TextKindDialog, direction, sizeof direction))
      RightToLeft = std::strcmp(direction, "RTL") == 0;
  }
}

void localizeDialog(HWND dialog, const char* templateName) {
  MessageBlock& block = moduleMessages();
  if (!block.loaded()) return;
  char setting[kScaleCapacity];
  // Keeps the buffer a valid string for parseDialogScale when the lookup finds nothing.
  setting[0] = 0;
  block.lookup("", templateName, TextKindDialog, setting, sizeof setting);
  int widthPercent, heightPercent;
  parseDialogScale(setting, &widthPercent, &heightPercent);
  bool scale = widthPercent != 100 || heightPercent != 100;

  // Measured before any resizing. The window is resized without being moved, so window.left and
  // window.top still serve as the origin for the controls below.
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  // Only the client area is scaled and the frame is added back: a 406 pixel window with a 400
  // pixel client area has frameWidth 7 and becomes 600 + 7 = 607 at 150 percent.
  int frameWidth = (window.right - window.left) + 1 - clientWidth;
  int frameHeight = (window.bottom - window.top) + 1 - clientHeight;
  if (scale)
    SetWindowPos(dialog, nullptr, 0, 0, scaled(clientWidth, widthPercent) + frameWidth,
                 scaled(clientHeight, heightPercent) + frameHeight, SWP_NOMOVE | SWP_NOZORDER);

  translateWindowText(dialog, templateName);
  // Without the bottom border, what remains approximates the caption and top border, the distance
  // from the window's top to its client area.
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (size_t count = 0; child != nullptr && count < kMaxChildren; count++) {
    translateWindowText(child, templateName);
    if (scale) {
      RECT r;
      GetWindowRect(child, &r);
      // Half the frame width stands for the left border. With window.left 100, frameWidth 7 and a
      // control at 123, the client position is 20, or 30 at 150 percent.
      int x = scaled(r.left - window.left - frameWidth / 2, widthPercent);
      int y = scaled(r.top - window.top - frameHeight, heightPercent);
      int w = scaled(r.right - r.left + 1, widthPercent);
      int h = scaled(r.bottom - r.top + 1, heightPercent);
      SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void showSideBitmap(HWND dialog, int controlId) {
  HWND control = GetDlgItem(dialog, controlId);
  if (!control || !frontEnd().bitmap) return;
  RECT r;
  GetClientRect(control, &r);
  if (r.right <= 0 || r.bottom <= 0) return;
  SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(sideBitmapOfSize(r.right, r.bottom)));
  // Remembered on the dialog so that a DPI change can find the control again; an id of 0 would
  // read as no bitmap.
  SetPropA(dialog, kSideBitmapProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(controlId)));
}

void dialogHook(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_SETFONT) {
    if (RightToLeft) {
      // WM_SETFONT comes before the controls are created, so they inherit the mirrored layout from
      // the dialog.
      LONG_PTR style = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
      SetWindowLongPtrA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    // Scaling comes first because centring measures the dialog's size.
    localizeDialog(dialog, templateName);
    centreOnOwner(dialog);
  } else if (message == kDpiChangedMessage) {
    // The system sizes the controls for the new DPI after this message; the bitmap follows.
    if (GetPropA(dialog, kSideBitmapProperty)) PostMessageA(dialog, kRescaleBitmapMessage, 0, 0);
  } else if (message == kRescaleBitmapMessage) {
    INT_PTR controlId = reinterpret_cast<INT_PTR>(GetPropA(dialog, kSideBitmapProperty));
    if (controlId) showSideBitmap(dialog, static_cast<int>(controlId));
  } else if (message == WM_DESTROY) {
    // Windows expects a window's properties to be removed before it is gone.
    RemovePropA(dialog, kSideBitmapProperty);
  }
}
