#include "html/HtmlViewer.h"

#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "html/BrowserSite.h"
#include "html/HtmlText.h"
#include "platform/UserInterface.h"

namespace {

const char kClassName[] = "VokHtmlClassName";
const char kUtf8Head[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

bool startsWithNoCase(const char* text, const char* head) {
  for (; *head != 0; ++text, ++head) {
    char a = *text;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != *head) return false;
  }
  return true;
}

// NT-family systems before version 5 have no usable browser control.
bool browserSupported() {
  DWORD version = GetVersion();
  bool nt = (version & 0x80000000u) == 0;
  return !nt || LOBYTE(LOWORD(version)) >= 5;
}

bool useUtf8() {
  DWORD version = GetVersion();
  bool nt = (version & 0x80000000u) == 0;
  return nt || (HIWORD(version) & 0x7FFF) >= 1998;
}

// Converts the ANSI document at block to UTF-8 with a byte-order mark, in place. False when
// it cannot (the block then stays ANSI).
bool convertToUtf8(char* block, size_t capacity) {
  int length = static_cast<int>(std::strlen(block));
  int wideCount = MultiByteToWideChar(CP_ACP, 0, block, length, nullptr, 0);
  if (wideCount <= 0 && length > 0) return false;
  wchar_t* wide =
      static_cast<wchar_t*>(std::malloc((static_cast<size_t>(wideCount) + 1) * sizeof(wchar_t)));
  if (wide == nullptr) return false;
  bool ok = false;
  if (MultiByteToWideChar(CP_ACP, 0, block, length, wide, wideCount) == wideCount) {
    int utf8Count = WideCharToMultiByte(CP_UTF8, 0, wide, wideCount, nullptr, 0, nullptr, nullptr);
    if (utf8Count >= 0 && static_cast<size_t>(utf8Count) + 4 <= capacity) {
      char* utf8 = static_cast<char*>(std::malloc(static_cast<size_t>(utf8Count) + 1));
      if (utf8 != nullptr && WideCharToMultiByte(CP_UTF8, 0, wide, wideCount, utf8, utf8Count,
                                                 nullptr, nullptr) == utf8Count) {
        block[0] = '\xEF';
        block[1] = '\xBB';
        block[2] = '\xBF';
        std::memcpy(block + 3, utf8, static_cast<size_t>(utf8Count));
        block[3 + utf8Count] = 0;
        ok = true;
      }
      std::free(utf8);
    }
  }
  std::free(wide);
  return ok;
}

}  // namespace

HtmlViewer::~HtmlViewer() {
  if (oleStarted_) OleUninitialize();
}

void HtmlViewer::show(HINSTANCE module, HWND textControl, const char* html) {
  if (!oleStarted_) {
    // The common controls were initialised by the module at start, through its system-folder
    // load; the viewer does not import them.
    OleInitialize(nullptr);
    oleStarted_ = true;
  }
  loaded_ = false;
  ShowWindow(textControl, SW_HIDE);

  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // registered already on a second call: that is fine
  module_ = module;

  html_ = html;
  HWND parent = GetParent(textControl);
  RECT r;
  GetWindowRect(textControl, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  if (viewerWindow_) destroyWindow();

  HWND window =
      CreateWindowExA(0, kClassName, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                      r.bottom - r.top, parent, nullptr, module, this);
  if (window) {
    // recorded here too: where the system has no browser control the embedding does not
    // record it, and the fallback below must still take the window away
    viewerWindow_ = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (loaded_) return;

  if (viewerWindow_) destroyWindow();
  viewerWindow_ = nullptr;
  ShowWindow(textControl, SW_SHOW);
  showPlainText(textControl);
}

void HtmlViewer::showPlainText(HWND textControl) {
  size_t length = std::strlen(html_);
  size_t capacity = textToHtmlCapacity(length);
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return;
  std::memcpy(buffer, html_, length + 1);
  if (!hasClosingTag(buffer)) textToHtml(buffer, capacity);
  char* text = htmlToText(buffer);
  if (text) SetWindowTextA(textControl, text);
  std::free(text);
  std::free(buffer);
}

void HtmlViewer::destroyWindow() {
  if (viewerWindow_) DestroyWindow(viewerWindow_);
  viewerWindow_ = nullptr;
}

LRESULT CALLBACK HtmlViewer::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HtmlViewer* viewer = reinterpret_cast<HtmlViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CREATE:
      if (viewer) viewer->embed(window);
      break;
    case WM_SIZE:
      if (viewer && viewer->site_) viewer->site_->setRect(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DESTROY:
      if (viewer) {
        if (viewer->browser_) viewer->browser_->Release();
        viewer->browser_ = nullptr;
        if (viewer->site_) {
          viewer->site_->closeControl();
          viewer->site_->Release();
          viewer->site_ = nullptr;
        }
        if (viewer->viewerWindow_ == window) viewer->viewerWindow_ = nullptr;
      }
      break;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlViewer::embed(HWND window) {
  if (!browserSupported()) return;
  viewerWindow_ = window;
  site_ = new (std::nothrow) BrowserSite(window);
  if (site_ == nullptr) return;
  site_->createControl(L"Shell.Explorer");
  site_->activate();
  if (IUnknown* control = site_->getControl()) {
    if (SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)))) {
      browser_->put_Offline(VARIANT_TRUE);
    } else {
      browser_ = nullptr;
    }
    control->Release();
  }
  writeDocument();
}

void HtmlViewer::writeDocument() {
  if (browser_ == nullptr) return;
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  HRESULT navigated = browser_->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);
  // A refused navigation brings no document: waiting for one would only hold up the dialog.
  if (FAILED(navigated)) return;

  bool isHtml = hasClosingTag(html_);
  size_t length = std::strlen(html_);
  // Room for the text-to-HTML growth (six-fold for blanks) and for the UTF-8 form (at most
  // three bytes per ANSI byte), with the head element and the byte-order mark.
  size_t capacity = 6 * length + 512;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, capacity);
  if (memory == nullptr) return;
  char* block = static_cast<char*>(GlobalLock(memory));
  if (block == nullptr) {
    GlobalFree(memory);
    return;
  }
  bool utf8 = useUtf8();
  std::strcpy(block, "<html>");
  if (utf8) std::strcat(block, kUtf8Head);
  const char* body = html_;
  while (*body == ' ') ++body;
  if (startsWithNoCase(body, "<html>")) {
    std::strcat(block, body + 6);
  } else {
    std::strcat(block, html_);
    std::strcat(block, "</html>");
  }
  if (!isHtml) textToHtml(block, capacity);
  if (utf8 && !convertToUtf8(block, capacity)) {
    // the declaration then names no known character set and the browser guesses
    if (char* charset = std::strstr(block, "utf-8")) *charset = '_';
  }
  ULARGE_INTEGER documentSize;
  documentSize.QuadPart = std::strlen(block);
  GlobalUnlock(memory);

  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return;
  }
  // the document ends with its text, not with the zeros of the block's spare room
  stream->SetSize(documentSize);
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    if (SUCCEEDED(browser_->get_Document(&document)) && document != nullptr) break;
    document = nullptr;
    if (GetTickCount() - start > HtmlDocumentWaitMs) break;
    pumpOneMessage();
    Sleep(1);
  }
  if (document) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(
            document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->InitNew())) loaded_ = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}
