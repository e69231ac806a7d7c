// The interfaces a scripting host and an in-process server exchange: IDispatch, IClassFactory,
// IObjectSafety, with their ids.
#pragma once

#include "platform/com_types.h"
#include "platform/com_variant.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;

// Bits of Invoke's `flags`; a host may pass them combined.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
// The id IdsOfNames writes for each name it does not know.
constexpr DISPID DISPID_UNKNOWN = -1;
// MakeHresult keeps the unsigned hex spelling while giving a signed HRESULT, so FAILED sees these
// codes as negative.
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);

// Option bits of IObjectSafety, combined into its `supported`, `enabled` and `mask` words.
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

// Only declared: GetTypeInfo can hand out a pointer of this type without it being defined here.
class ITypeInfo;

// The pure virtual functions follow IUnknown's in this order; reordering them changes the function
// table that callers in other modules index.
class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         UINT* argumentError) = 0;

 protected:
  // Protected and non-virtual: objects end through Release, never by delete on an interface
  // pointer, and no destructor entry enters the table.
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};

class IObjectSafety : public IUnknown {
 public:
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

// The ids QueryInterface implementations compare against.
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IObjectSafety;

// The entry points of an in-process server, looked up by name.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
