// The scriptable control Challenge: the dual interface IChallenge with the two card operations,
// and IObjectSafety, which declares it safe for untrusted callers.
#pragma once

#include <atomic>
#include <string>

#include "platform/com_interfaces.h"

class IChallenge : public IDispatch {
 public:
  virtual HRESULT sign(BSTR pin, BSTR data, BSTR* Ret) = 0;
  virtual HRESULT getKey(BSTR* Ret) = 0;

 protected:
  ~IChallenge() = default;
};

class CChallenge final : public IChallenge, public IObjectSafety {
 public:
  // The class factory's creation function: a new object answering `iid`, counted by the module.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  // Both answer S_OK with the card's result line, success or failure; the caller owns *Ret.
  HRESULT sign(BSTR pin, BSTR data, BSTR* Ret) override;
  HRESULT getKey(BSTR* Ret) override;

  HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

 private:
  CChallenge();
  ~CChallenge();
  CChallenge(const CChallenge&) = delete;
  CChallenge& operator=(const CChallenge&) = delete;

  HRESULT InvokeSign(const DISPPARAMS& params, VARIANT* result, UINT* argumentError);

  std::atomic<ULONG> references_{0};
  DWORD m_dwCurrentSafety = 0;
};
