/*
 * Hosts an ActiveX control in the viewer's window by playing the OLE container. createControl
 * makes the control and hands it this site; activate then asks it to show itself, and the control
 * calls back through the site interfaces for consent, parent window and rectangle. Site and
 * control refer to each other, so closeControl has to run before the creator's Release, or the
 * control's reference could keep the site alive. Shared menus, border space and undo are declined.
 */
#include "html/BrowserSite.h"

#include <ocidl.h>

// The reference count starts at one on behalf of the creator, who gives it back with Release; the
// destructor is private, so the object has to live on the heap.
BrowserSite::BrowserSite(HWND viewerWindow) : viewerWindow_(viewerWindow) {}

BrowserSite::~BrowserSite() {
  // Null after closeControl; this covers a site that goes away without it.
  if (control_) control_->Release();
}

bool BrowserSite::createControl(const wchar_t* programmaticId) {
  CLSID clsid;
  // COM must already be initialised on this thread; the viewer calls OleInitialize before it
  // creates the window.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(programmaticId), &clsid))) return false;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&control_)))) {
    // A null control_ is the mark of failure: activate, setRect and closeControl then return
    // without effect and getControl gives null.
    control_ = nullptr;
    return false;
  }
  IOleObject* object = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    // The site is set before InitNew and before any verb, so the control can already ask its
    // container for services while it starts up.
    object->SetClientSite(static_cast<IOleClientSite*>(this));
    object->Release();
  }
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(
          control_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    persist->Release();
  }
  return true;
}

void BrowserSite::activate() {
  if (control_ == nullptr) return;
  IOleObject* object = nullptr;
  if (FAILED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) return;
  IOleClientSite* site = static_cast<IOleClientSite*>(this);
  // When the viewer embeds during WM_CREATE, rect_ is still all zero. The control gets the real
  // area from GetWindowContext and from the setRect that WM_SIZE brings.
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, viewerWindow_, &rect_);
  object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, viewerWindow_, &rect_);
  object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, viewerWindow_, &rect_);
  object->Release();
}

void BrowserSite::setRect(int width, int height) {
  // Kept even without a control, because activate passes rect_ on. Position and clip are the same
  // rectangle, so nothing of the control is masked off.
  rect_ = RECT{0, 0, width, height};
  if (control_ == nullptr) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(
          control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->SetObjectRects(&rect_, &rect_);
    inPlace->Release();
  }
}

void BrowserSite::closeControl() {
  if (control_ == nullptr) return;
  IOleObject* object = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    object->Close(OLECLOSE_NOSAVE);
    // Makes the control drop its reference to this site, which breaks the cycle. The caller's own
    // reference must still be held here, since the control may call the site while it shuts down.
    object->SetClientSite(nullptr);
    object->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(
          control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  control_->Release();
  control_ = nullptr;
}

IUnknown* BrowserSite::getControl() {
  // The added reference belongs to the caller; the viewer releases it once it has asked for the
  // browser interface.
  if (control_) control_->AddRef();
  return control_;
}

STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Each base brings its own IUnknown, so a direct cast would be ambiguous. COM identity also
  // demands the same pointer for every IUnknown query, hence the fixed route through
  // IOleClientSite. The other casts matter too, as each interface has its own table address inside
  // the object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceSite)) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceFrame)) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else if (IsEqualIID(iid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  // Uses the local copy, because the member is gone once the object has deleted itself.
  return static_cast<ULONG>(count);
}

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetContainer(IOleContainer**) { return E_NOINTERFACE; }
STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// Serves site and frame alike, so the control sees the viewer window both as its parent and as its
// frame.
STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  if (!IsWindow(viewerWindow_)) return S_FALSE;
  if (window == nullptr) return E_POINTER;
  *window = viewerWindow_;
  return S_OK;
}
STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// S_OK is the consent to in-place activation; another answer would keep the control from
// activating in the window.
STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           LPRECT position, LPRECT clip,
                                           LPOLEINPLACEFRAMEINFO info) {
  if (frame) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out is this same object, and the control releases it when done.
    AddRef();
  }
  // Null tells the control that the document window and the frame window are the same.
  if (document) *document = nullptr;
  RECT client = {0, 0, 0, 0};
  GetClientRect(viewerWindow_, &client);
  // Moved to origin zero. For a client area of 300 by 200 both rectangles become 0, 0, 300, 200;
  // if GetClientRect fails they stay empty.
  RECT whole = {0, 0, client.right - client.left, client.bottom - client.top};
  if (position) *position = whole;
  if (clip) *clip = whole;
  if (info) {
    info->cb = sizeof(OLEINPLACEFRAMEINFO);
    info->fMDIApp = FALSE;
    info->hwndFrame = viewerWindow_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
// Accepted without resizing anything: the control's size follows the viewer window through
// setRect.
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  if (ids) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
// Controls read ambient properties from the site's dispatch interface; this answer leaves them at
// the control's own defaults.
STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
