/*
 * Gives Challenge its COM identity, reference counting, script entry points and object-safety
 * settings. QueryInterface walks kInterfaces in order and casts through the listed path, so each
 * interface always yields the same base pointer, and each success adds a reference. Script calls
 * reach Invoke, which looks the member up in the interface type and checks the call's shape. It
 * then sends the call to sign (through InvokeSign) or to getKey, and the result text goes back
 * through ReturnText. Each live object holds one module lock from construction to destruction.
 */
#include "loginmodule/challenge.h"

#include <new>

#include "loginmodule/card_session.h"
#include "loginmodule/pin_dialog_scope.h"
#include "loginmodule/quillomat_ids.h"
#include "loginmodule/quillomat_module.h"
#include "loginmodule/quillomat_type_library.h"
#include "loginmodule/result_text.h"
#include "platform/com_dispatch.h"
#include "platform/module_state.h"

namespace {

// Only the untrusted-caller bit is offered, so SetInterfaceSafetyOptions refuses a mask with any
// other bit in it, such as INTERFACESAFE_FOR_UNTRUSTED_DATA.
constexpr DWORD kSupportedSafety = INTERFACESAFE_FOR_UNTRUSTED_CALLER;

}  // namespace

namespace {

// The interfaces in the order they are looked for; where a base is shared, the first path.
struct InterfaceEntry {
  const IID* iid;
  void* (*cast)(CChallenge*);
};

// Casting first to Path picks the base subobject that a shared base is reached through; a direct
// cast to a base that several bases inherit, such as IUnknown, would be ambiguous and would not
// compile.
template <typename Interface, typename Path = Interface>
void* As(CChallenge* object) {
  return static_cast<Interface*>(static_cast<Path*>(object));
}

// The search stops at the first match, so each IID is listed once. IUnknown goes through
// IChallenge, the same path as IDispatch, which gives one identity pointer however it is asked
// for.
const InterfaceEntry kInterfaces[] = {
    {&IID_IChallenge, As<IChallenge>},
    {&IID_IDispatch, As<IDispatch, IChallenge>},
    {&IID_IViewObjectEx, As<IViewObjectEx>},
    {&IID_IViewObject2, As<IViewObject2>},
    {&IID_IViewObject, As<IViewObject>},
    {&IID_IOleInPlaceObjectWindowless, As<IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceObject, As<IOleInPlaceObject>},
    {&IID_IOleWindow, As<IOleWindow, IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceActiveObject, As<IOleInPlaceActiveObject>},
    {&IID_IOleControl, As<IOleControl>},
    {&IID_IOleObject, As<IOleObject>},
    {&IID_IPersistStreamInit, As<IPersistStreamInit>},
    {&IID_IPersist, As<IPersist, IPersistStreamInit>},
    {&IID_ISpecifyPropertyPages, As<ISpecifyPropertyPages>},
    {&IID_IQuickActivate, As<IQuickActivate>},
    {&IID_IPersistStorage, As<IPersistStorage>},
    {&IID_IDataObject, As<IDataObject>},
    {&IID_IProvideClassInfo, As<IProvideClassInfo>},
    {&IID_IProvideClassInfo2, As<IProvideClassInfo2>},
    {&IID_IObjectSafety, As<IObjectSafety>},
    {&IID_IUnknown, As<IUnknown, IChallenge>},
};

}  // namespace

CChallenge::CChallenge() {
  // The lock is taken once here and dropped once in the destructor, after the site and sink are
  // released.
  QuillomatModule().Lock();
}

CChallenge::~CChallenge() {
  if (m_spClientSite != nullptr) {
    m_spClientSite->Release();
  }
  if (m_spAdviseSink != nullptr) {
    m_spAdviseSink->Release();
  }
  QuillomatModule().Unlock();
}

HRESULT CChallenge::CreateInstance(IUnknown* /*outer*/, REFIID iid, void** object) {
  auto* challenge = new (std::nothrow) CChallenge;
  if (challenge == nullptr) {
    return E_OUTOFMEMORY;
  }
  // The extra reference keeps the object alive through QueryInterface. On success the count goes
  // 1, 2, then 1, and the caller holds that reference; on failure it goes from 1 to 0 and Release
  // deletes the new object.
  challenge->AddRef();
  const HRESULT answer = challenge->QueryInterface(iid, object);
  challenge->Release();
  return answer;
}

HRESULT CChallenge::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  for (const InterfaceEntry& entry : kInterfaces) {
    if (*entry.iid == iid) {
      *object = entry.cast(this);
      AddRef();
      return S_OK;
    }
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CChallenge::AddRef() {
  return ++references_;
}

ULONG CChallenge::Release() {
  // left comes from the decrement itself, so two threads releasing at once cannot both see zero,
  // and no member is read after the delete.
  const ULONG left = --references_;
  if (left == 0) {
    delete this;
  }
  return left;
}

HRESULT CChallenge::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) {
    return E_POINTER;
  }
  *count = 0;  // members are found by name through GetIDsOfNames
  return S_OK;
}

HRESULT CChallenge::GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) {
  if (info != nullptr) {
    *info = nullptr;
  }
  return DISP_E_BADINDEX;
}

HRESULT CChallenge::GetIDsOfNames(REFIID /*reserved*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                                  DISPID* ids) {
  return platform::IdsOfNames(ChallengeInterfaceType(), names, count, ids);
}

HRESULT CChallenge::Invoke(DISPID member, REFIID /*reserved*/, LCID /*locale*/, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* /*exception*/,
                           UINT* argumentError) {
  const platform::TypeMethod* method = platform::FindMethodById(ChallengeInterfaceType(), member);
  if (method == nullptr) {
    return DISP_E_MEMBERNOTFOUND;
  }
  const HRESULT shape = platform::CheckMethodCall(*method, flags, params);
  if (FAILED(shape)) {
    return shape;
  }
  if (member == DISPID_SIGN) {
    return InvokeSign(*params, result, argumentError);
  }
  // Every other member that FindMethodById knows is answered by getKey.
  BSTR key = nullptr;
  const HRESULT answer = getKey(&key);
  platform::ReturnText(key, result);
  return answer;
}

HRESULT CChallenge::InvokeSign(const DISPPARAMS& params, VARIANT* result, UINT* argumentError) {
  std::u16string pin;
  std::u16string data;
  // pin is argument 0 and data is argument 1. data is read only if pin succeeded, so the first
  // failure is the one returned.
  HRESULT answer = platform::TextArgument(params, 0, pin, argumentError);
  if (SUCCEEDED(answer)) {
    answer = platform::TextArgument(params, 1, data, argumentError);
  }
  if (FAILED(answer)) {
    return answer;
  }
  BSTR signature = nullptr;
  answer = sign(pin.data(), data.data(), &signature);
  platform::ReturnText(signature, result);
  return answer;
}

HRESULT CChallenge::sign(BSTR pin, BSTR data, BSTR* Ret) {
  if (Ret == nullptr) {
    return E_POINTER;
  }
  const platform::ModuleStateScope state;
  *Ret = ResultText(SignWithCardKey(pin, data));
  return S_OK;
}

HRESULT CChallenge::getKey(BSTR* Ret) {
  if (Ret == nullptr) {
    return E_POINTER;
  }
  const platform::ModuleStateScope state;
  // The dialog scope lasts until getKey returns, so its prompt stays valid for the whole card
  // read.
  PinDialogScope dialog;
  *Ret = ResultText(ReadCardPublicKey(dialog.prompt()));
  return S_OK;
}

HRESULT CChallenge::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) {
    return E_POINTER;
  }
  // QueryInterface only checks that iid is one this object answers; its reference is released at
  // once to keep the count balanced.
  IUnknown* answered = nullptr;
  if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&answered)))) {
    *supported = 0;
    *enabled = 0;
    return E_NOINTERFACE;
  }
  answered->Release();
  *supported = kSupportedSafety;
  *enabled = m_dwCurrentSafety;
  return S_OK;
}

HRESULT CChallenge::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  IUnknown* answered = nullptr;
  if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&answered)))) {
    return E_NOINTERFACE;
  }
  answered->Release();
  if ((mask & ~kSupportedSafety) != 0) {
    return E_FAIL;
  }
  // Bits inside mask take their value from enabled, and bits outside keep theirs. With mask and
  // enabled both set to the untrusted-caller bit, that bit is set; with the same mask and enabled
  // 0, it is cleared.
  m_dwCurrentSafety = (m_dwCurrentSafety & ~mask) | (enabled & mask);
  return S_OK;
}
