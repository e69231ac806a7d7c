// What Challenge keeps across saves: only its extent, as "_cx" and "_cy" (unsigned 32-bit, in
// 0.01 mm), after a format version. Storages, data transfer, property pages and type
// information are not offered.
#include <cstring>

#include "loginmodule/challenge.h"
#include "loginmodule/quillomat_ids.h"

namespace {

// Written as the stream's first field; Load rejects a stream whose first field differs and leaves
// the extent as it was.
constexpr uint32_t kStreamVersion = 0x0100;
// 12 bytes: the version, then cx, then cy, each a uint32_t.
constexpr ULONG kStreamBytes = 3 * sizeof(uint32_t);

}  // namespace

HRESULT CChallenge::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) {
    return E_POINTER;
  }
  *clsid = CLSID_Challenge;
  return S_OK;
}

// S_OK means the extent changed since the last load, InitNew or clearing save; S_FALSE means it
// did not.
HRESULT CChallenge::IsDirty() {
  return m_bRequiresSave ? S_OK : S_FALSE;
}

HRESULT CChallenge::Load(IStream* stream) {
  if (stream == nullptr) {
    return E_POINTER;
  }
  uint32_t fields[3] = {};
  ULONG read = 0;
  const HRESULT result = stream->Read(fields, kStreamBytes, &read);
  // A short read, such as 8 of the 12 bytes, fails the load before anything is assigned.
  if (FAILED(result) || read != kStreamBytes) {
    return STG_E_READFAULT;
  }
  if (fields[0] != kStreamVersion) {
    return E_FAIL;
  }
  uint32_t _cx = fields[1];
  uint32_t _cy = fields[2];
  m_sizeExtent = {static_cast<LONG>(_cx), static_cast<LONG>(_cy)};
  // The loaded extent is what the stream holds, so nothing is left unsaved.
  m_bRequiresSave = false;
  return S_OK;
}

HRESULT CChallenge::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) {
    return E_POINTER;
  }
  // The LONG extent is written as its 32-bit pattern, and Load casts it back.
  const uint32_t _cx = static_cast<uint32_t>(m_sizeExtent.cx);
  const uint32_t _cy = static_cast<uint32_t>(m_sizeExtent.cy);
  const uint32_t fields[3] = {kStreamVersion, _cx, _cy};
  ULONG written = 0;
  const HRESULT result = stream->Write(fields, kStreamBytes, &written);
  if (FAILED(result) || written != kStreamBytes) {
    return STG_E_WRITEFAULT;
  }
  // A save with clearDirty false leaves IsDirty at S_OK.
  if (clearDirty) {
    m_bRequiresSave = false;
  }
  return S_OK;
}

HRESULT CChallenge::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) {
    return E_POINTER;
  }
  // An exact size rather than an upper bound, since Save always writes kStreamBytes.
  size->QuadPart = kStreamBytes;
  return S_OK;
}

// A fresh control gets kDefaultExtent and counts as clean.
HRESULT CChallenge::InitNew() {
  m_sizeExtent = kDefaultExtent;
  m_bRequiresSave = false;
  return S_OK;
}

// The storage overloads are not offered, so only stream persistence works.
HRESULT CChallenge::InitNew(IStorage*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::Load(IStorage*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::Save(IStorage*, BOOL) {
  return E_NOTIMPL;
}

HRESULT CChallenge::SaveCompleted(IStorage*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::HandsOffStorage() {
  return E_NOTIMPL;
}

HRESULT CChallenge::GetPages(CAUUID* pages) {
  if (pages == nullptr) {
    return E_POINTER;
  }
  // An empty page list with S_OK: the control has no property pages.
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}

HRESULT CChallenge::QuickActivate(QACONTAINER*, QACONTROL*) {
  return E_NOTIMPL;
}

// Goes through SetExtent, so it checks the pointer and marks the control dirty the same way.
HRESULT CChallenge::SetContentExtent(SIZEL* size) {
  return SetExtent(DVASPECT_CONTENT, size);
}

HRESULT CChallenge::GetContentExtent(SIZEL* size) {
  return GetExtent(DVASPECT_CONTENT, size);
}

// No data formats are offered; each IDataObject method answers E_NOTIMPL, and EnumFormatEtc and
// EnumDAdvise null their out pointers first.
HRESULT CChallenge::GetData(FORMATETC*, STGMEDIUM*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::GetDataHere(FORMATETC*, STGMEDIUM*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::QueryGetData(FORMATETC*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
  return E_NOTIMPL;
}

HRESULT CChallenge::EnumFormatEtc(DWORD, IEnumFORMATETC** formats) {
  if (formats != nullptr) {
    *formats = nullptr;
  }
  return E_NOTIMPL;
}

HRESULT CChallenge::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return E_NOTIMPL;
}

HRESULT CChallenge::DUnadvise(DWORD) {
  return E_NOTIMPL;
}

HRESULT CChallenge::EnumDAdvise(IEnumSTATDATA** advises) {
  if (advises != nullptr) {
    *advises = nullptr;
  }
  return E_NOTIMPL;
}

HRESULT CChallenge::GetClassInfo(ITypeInfo** info) {
  if (info != nullptr) {
    *info = nullptr;
  }
  return E_NOTIMPL;  // no type information objects here; the type library record describes it
}

HRESULT CChallenge::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) {
    return E_POINTER;
  }
  *guid = GUID_NULL;
  // The control has no events, so there is no outgoing interface to name.
  return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}
