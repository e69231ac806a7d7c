// Challenge as an embedded object: a windowless control with no verbs, no menus and no
// accelerators, so most notices from its host need nothing done.
#include "loginmodule/challenge.h"
#include "loginmodule/quillomat_ids.h"

namespace {

// OLEMISC_SETCLIENTSITEFIRST | ACTIVATEWHENVISIBLE | INSIDEOUT | CANTLINKINSIDE |
// RECOMPOSEONRESIZE, as the class's MiscStatus entry says.
constexpr DWORD kMiscStatus = 131473;

}  // namespace

// The out handle is nulled before failing, so a host that reads it sees no stale window.
HRESULT CChallenge::GetWindow(HWND* window) {
  if (window == nullptr) {
    return E_POINTER;
  }
  *window = nullptr;
  return E_FAIL;  // windowless: there is none
}

HRESULT CChallenge::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}

HRESULT CChallenge::InPlaceDeactivate() {
  return S_OK;
}

HRESULT CChallenge::UIDeactivate() {
  return S_OK;
}

// Only the position is kept and the clip rectangle is ignored; a null position leaves m_rcPos
// unchanged.
HRESULT CChallenge::SetObjectRects(const RECT* position, const RECT* /*clip*/) {
  if (position == nullptr) {
    return E_POINTER;
  }
  m_rcPos = *position;
  return S_OK;
}

HRESULT CChallenge::ReactivateAndUndo() {
  return E_NOTIMPL;
}

// result is zeroed first, so a host that reads it gets a defined value.
HRESULT CChallenge::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result != nullptr) {
    *result = 0;
  }
  return S_FALSE;  // not handled
}

HRESULT CChallenge::GetDropTarget(IDropTarget**) {
  return E_NOTIMPL;
}

// With no accelerators, S_FALSE leaves every key message to the host.
HRESULT CChallenge::TranslateAccelerator(MSG*) {
  return S_FALSE;
}

HRESULT CChallenge::OnFrameWindowActivate(BOOL) {
  return S_OK;
}

HRESULT CChallenge::OnDocWindowActivate(BOOL) {
  return S_OK;
}

HRESULT CChallenge::ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) {
  return S_OK;
}

HRESULT CChallenge::EnableModeless(BOOL) {
  return S_OK;
}

HRESULT CChallenge::GetControlInfo(CONTROLINFO*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::OnMnemonic(MSG*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::OnAmbientPropertyChange(DISPID) {
  return S_OK;
}

HRESULT CChallenge::FreezeEvents(BOOL) {
  return S_OK;
}

// The new site gets its reference before the old one is released, so passing the site already held
// never drops its count to zero in between; a null site just releases the old one.
HRESULT CChallenge::SetClientSite(IOleClientSite* site) {
  if (site != nullptr) {
    site->AddRef();
  }
  if (m_spClientSite != nullptr) {
    m_spClientSite->Release();
  }
  m_spClientSite = site;
  return S_OK;
}

// The caller gets its own reference; with no site held it gets nullptr and still S_OK.
HRESULT CChallenge::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) {
    return E_POINTER;
  }
  *site = m_spClientSite;
  if (m_spClientSite != nullptr) {
    m_spClientSite->AddRef();
  }
  return S_OK;
}

HRESULT CChallenge::SetHostNames(const OLECHAR*, const OLECHAR*) {
  return S_OK;
}

HRESULT CChallenge::Close(DWORD) {
  return S_OK;
}

HRESULT CChallenge::SetMoniker(DWORD, IMoniker*) {
  return E_NOTIMPL;
}

// Like the other unsupported getters here, it nulls the out pointer before returning E_NOTIMPL.
HRESULT CChallenge::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) {
    *moniker = nullptr;
  }
  return E_NOTIMPL;
}

HRESULT CChallenge::InitFromData(IDataObject*, BOOL, DWORD) {
  return E_NOTIMPL;
}

HRESULT CChallenge::GetClipboardData(DWORD, IDataObject** data) {
  if (data != nullptr) {
    *data = nullptr;
  }
  return E_NOTIMPL;
}

// No verbs: every verb number gets E_NOTIMPL.
HRESULT CChallenge::DoVerb(LONG, MSG*, IOleClientSite*, LONG, HWND, const RECT*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs != nullptr) {
    *verbs = nullptr;
  }
  return E_NOTIMPL;
}

// Update and IsUpToDate answer S_OK, since nothing is held that could go stale.
HRESULT CChallenge::Update() {
  return S_OK;
}

HRESULT CChallenge::IsUpToDate() {
  return S_OK;
}

HRESULT CChallenge::GetUserClassID(CLSID* clsid) {
  if (clsid == nullptr) {
    return E_POINTER;
  }
  *clsid = CLSID_Challenge;
  return S_OK;
}

HRESULT CChallenge::GetUserType(DWORD, OLECHAR** name) {
  if (name != nullptr) {
    *name = nullptr;
  }
  return E_NOTIMPL;
}

// The aspect is checked before the pointer, so a wrong aspect with a null size gives
// DV_E_DVASPECT.
HRESULT CChallenge::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) {
    return DV_E_DVASPECT;
  }
  if (size == nullptr) {
    return E_POINTER;
  }
  // Only a real change marks the control dirty: setting {2540, 1270} on a new control leaves
  // IsDirty at S_FALSE.
  if (size->cx != m_sizeExtent.cx || size->cy != m_sizeExtent.cy) {
    m_sizeExtent = *size;
    m_bRequiresSave = true;
  }
  return S_OK;
}

HRESULT CChallenge::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) {
    return DV_E_DVASPECT;
  }
  if (size == nullptr) {
    return E_POINTER;
  }
  *size = m_sizeExtent;
  return S_OK;
}

// No connection is made: connection is set to 0, and Unadvise below answers OLE_E_NOCONNECTION for
// any cookie.
HRESULT CChallenge::Advise(IAdviseSink*, DWORD* connection) {
  if (connection != nullptr) {
    *connection = 0;
  }
  return E_NOTIMPL;
}

HRESULT CChallenge::Unadvise(DWORD) {
  return OLE_E_NOCONNECTION;
}

HRESULT CChallenge::EnumAdvise(IEnumSTATDATA** advises) {
  if (advises != nullptr) {
    *advises = nullptr;
  }
  return E_NOTIMPL;
}

// The aspect is ignored, so every aspect gets kMiscStatus.
HRESULT CChallenge::GetMiscStatus(DWORD /*aspect*/, DWORD* status) {
  if (status == nullptr) {
    return E_POINTER;
  }
  *status = kMiscStatus;
  return S_OK;
}

HRESULT CChallenge::SetColorScheme(LOGPALETTE*) {
  return E_NOTIMPL;
}
