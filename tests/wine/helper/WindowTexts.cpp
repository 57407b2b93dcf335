// window-texts.exe: prints the texts of every visible top-level window of the session and of
// its controls, as the windows hold them (WM_GETTEXT in Unicode), in UTF-8, so that a test
// compares what a dialog shows by text instead of by pixels. One line per window:
//   window <TAB> <class> <TAB> <caption>
//   control <TAB> <id> <TAB> <class> <TAB> <text>
// CR, LF, tab and backslash in texts are written as \r \n \t \\.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  std::string escaped;
  for (char c : out) {
    if (c == '\r')
      escaped += "\\r";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\t')
      escaped += "\\t";
    else if (c == '\\')
      escaped += "\\\\";
    else
      escaped += c;
  }
  return escaped;
}

std::string textOf(HWND window) {
  // No length query first: a rich edit of another process answers it with 0.
  std::wstring buffer(65536, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]),
                           SMTO_ABORTIFHUNG, 2000, &got))
    return std::string();
  buffer.resize(wcslen(buffer.c_str()));
  return utf8(buffer.c_str());
}

std::string classOf(HWND window) {
  wchar_t name[256];
  if (GetClassNameW(window, name, 256) == 0) return std::string();
  return utf8(name);
}

void print(const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), DWORD(line.size()), &written, nullptr);
}

BOOL CALLBACK onControl(HWND control, LPARAM) {
  print("control\t" + std::to_string(GetDlgCtrlID(control)) + "\t" + classOf(control) + "\t" +
        textOf(control) + "\n");
  return TRUE;
}

BOOL CALLBACK onWindow(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  print("window\t" + classOf(window) + "\t" + textOf(window) + "\n");
  EnumChildWindows(window, onControl, 0);
  return TRUE;
}

}  // namespace

int main() {
  EnumWindows(onWindow, 0);
  return 0;
}
