#include "frontend/Localisation.h"

#include <cstring>

#include "frontend/FrontEnd.h"
#include "frontend/MessageBlock.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

bool RightToLeft = false;

enum : size_t {
  kWindowTextCapacity = 1024,
  kScaleCapacity = 512,
  kMaxChildren = 512,
};

// The string table's texts pass through here on every resourceText call.
void translateStringText(char* text, size_t capacity) {
  moduleMessages().translate(text, text, capacity, nullptr, TextKindString);
}

void translateWindowText(HWND window, const char* templateName) {
  char text[kWindowTextCapacity];
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  if (text[0] == 0) return;
  char translated[kWindowTextCapacity];
  moduleMessages().translate(text, translated, sizeof translated, templateName, TextKindDialog);
  if (std::strcmp(text, translated) != 0) SetWindowTextA(window, translated);
}

int scaled(int value, int percent) { return static_cast<int>(static_cast<long long>(value) * percent / 100); }

}  // namespace

void translateText(const char* text, char* out, size_t capacity, const char* context, int kind) {
  moduleMessages().translate(text, out, capacity, context, kind);
}

bool rightToLeftLayout() { return RightToLeft; }

void loadMessageBlock(const char* modulePath) {
  char path[1024];
  if (std::strchr(modulePath, '\\') == nullptr) {
    char module[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    module[n] = 0;
    char* slash = std::strrchr(module, '\\');
    if (slash == nullptr) return;
    slash[1] = 0;
    if (std::strlen(module) + std::strlen(modulePath) >= sizeof path) return;
    std::strcpy(path, module);
    std::strcat(path, modulePath);
  } else {
    copyTerminated(path, modulePath, sizeof path);
  }
  MessageBlock& block = moduleMessages();
  if (block.loadFromFile(path)) setTextTranslator(translateStringText);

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
  setting[0] = 0;
  block.lookup("", templateName, TextKindDialog, setting, sizeof setting);
  int widthPercent, heightPercent;
  parseDialogScale(setting, &widthPercent, &heightPercent);
  bool scale = widthPercent != 100 || heightPercent != 100;

  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  int frameWidth = (window.right - window.left) + 1 - clientWidth;
  int frameHeight = (window.bottom - window.top) + 1 - clientHeight;
  if (scale)
    SetWindowPos(dialog, nullptr, 0, 0, scaled(clientWidth, widthPercent) + frameWidth,
                 scaled(clientHeight, heightPercent) + frameHeight, SWP_NOMOVE | SWP_NOZORDER);

  translateWindowText(dialog, templateName);
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (size_t count = 0; child != nullptr && count < kMaxChildren; count++) {
    translateWindowText(child, templateName);
    if (scale) {
      RECT r;
      GetWindowRect(child, &r);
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

void dialogHook(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_SETFONT) {
    if (RightToLeft) {
      LONG_PTR style = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
      SetWindowLongPtrA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    localizeDialog(dialog, templateName);
  }
}
