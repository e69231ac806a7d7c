/*
 * Initializes and clears VARIANTs. VariantClear frees a held BSTR or releases a held interface,
 * then zeroes the whole variant; other types are only zeroed.
 */
#include "platform/com_variant.h"

#include <cstring>

void VariantInit(VARIANT* value) {
  std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) {
    return E_INVALIDARG;
  }
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (value->punkVal != nullptr) {
        value->punkVal->Release();
      }
      break;
    default:
      break;
  }
  VariantInit(value);
  return S_OK;
}
