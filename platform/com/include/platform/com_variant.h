// The VARIANT subset that scripting hosts pass: empty, 32-bit integers and BSTR texts, and the
// argument block of IDispatch::Invoke.
#pragma once

#include "platform/bstr.h"
#include "platform/com_types.h"

using VARTYPE = uint16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_BYREF = 0x4000;

class IDispatch;

// A record and its type description; the widest member, which gives VARIANT its size.
struct VariantRecord {
  void* pvRecord;
  void* pRecInfo;
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int32_t lVal;
    int64_t llVal;
    BSTR bstrVal;
    BSTR* pbstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    void* byref;
    VariantRecord brecVal;
  };
};

// Arguments in reverse order: rgvarg[0] is the last one.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};

void VariantInit(VARIANT* value);
// Frees what the variant owns (a BSTR, an interface reference) and leaves it empty.
HRESULT VariantClear(VARIANT* value);
