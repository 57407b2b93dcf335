// Shows the setup author's HTML over a dialog's text control by hosting the system's browser
// control in a child window; falls back to the text reduced to plain text in the control
// itself when the browser or the document is not available.
#pragma once

#include <windows.h>

class BrowserSite;
struct IWebBrowser2;

class HtmlViewer {
 public:
  HtmlViewer() = default;
  ~HtmlViewer();
  HtmlViewer(const HtmlViewer&) = delete;
  HtmlViewer& operator=(const HtmlViewer&) = delete;

  // Afterwards either the viewer window shows the document or the control the plain text.
  void show(HINSTANCE module, HWND textControl, const char* html);
  // Destroys the viewer window (the start dialog's text area then becomes the log).
  void destroyWindow();

  bool loaded() const { return loaded_; }
  HWND viewerWindow() const { return viewerWindow_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void embed(HWND window);
  void writeDocument();
  void showPlainText(HWND textControl);

  HINSTANCE module_ = nullptr;
  HWND viewerWindow_ = nullptr;
  BrowserSite* site_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  const char* html_ = nullptr;
  bool oleStarted_ = false;
  bool loaded_ = false;
};

// Milliseconds the viewer waits for the browser's document before it falls back.
constexpr DWORD HtmlDocumentWaitMs = 10000;
