/*
 * Helpers for IDispatch implementations that find their members in a TypeInterface. IdsOfNames
 * maps a member name and its parameter names to DISPIDs. CheckMethodCall checks a call's flags and
 * argument count before TextArgument reads single arguments as UTF-16 text. ReturnText places a
 * BSTR result in the caller's VARIANT. Names compare without regard to ASCII case.
 */
#include "platform/com_dispatch.h"

#include "platform/text_conversion.h"

namespace platform {

namespace {

// Only parameters flagged kParamIn count as call arguments. For (in BSTR a, out retval BSTR* r)
// the count is 1.
int InputCount(const TypeMethod& method) {
  int inputs = 0;
  for (const TypeParameter& parameter : method.parameters) {
    inputs += (parameter.flags & kParamIn) ? 1 : 0;
  }
  return inputs;
}

// Folds ASCII capitals only. Other units compare exactly.
char16_t Lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

DISPID ParameterId(const TypeMethod& method, std::u16string_view name) {
  for (size_t i = 0; i < method.parameters.size(); ++i) {
    const std::string& own = method.parameters[i].name;
    bool same = own.size() == name.size();
    for (size_t k = 0; same && k < own.size(); ++k) {
      // Each byte of the stored name is widened to one UTF-16 unit before it is compared with the
      // caller's unit.
      same = Lower(static_cast<char16_t>(own[k])) == Lower(name[k]);
    }
    if (same) {
      // A parameter's id is its index among all parameters, output ones included. The second
      // parameter gets id 1.
      return static_cast<DISPID>(i);
    }
  }
  return DISPID_UNKNOWN;
}

}  // namespace

HRESULT IdsOfNames(const TypeInterface& type, LPOLESTR* names, UINT count, DISPID* ids) {
  // names[0] is the member; the rest, if any, are its parameter names.
  if (names == nullptr || ids == nullptr || count == 0 || names[0] == nullptr) {
    return E_INVALIDARG;
  }
  const TypeMethod* method = FindMethodByName(type, names[0]);
  ids[0] = method != nullptr ? method->id : DISPID_UNKNOWN;
  bool known = method != nullptr;
  // Every slot of ids is written, with DISPID_UNKNOWN for names not found. The result is S_OK only
  // when all names were found.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = (method != nullptr && names[i] != nullptr) ? ParameterId(*method, names[i])
                                                        : DISPID_UNKNOWN;
    known = known && ids[i] != DISPID_UNKNOWN;
  }
  return known ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT CheckMethodCall(const TypeMethod& method, WORD flags, const DISPPARAMS* params) {
  // Only method calls are served. A property get or put is reported as member not found.
  if ((flags & DISPATCH_METHOD) == 0) {
    return DISP_E_MEMBERNOTFOUND;
  }
  const UINT given = params != nullptr ? params->cArgs : 0;
  if (params != nullptr && params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  // Arguments are positional only, and their count must equal the number of input parameters
  // exactly. rgvarg may be null only when there are none.
  if (given != static_cast<UINT>(InputCount(method)) || (given != 0 && params->rgvarg == nullptr)) {
    return DISP_E_BADPARAMCOUNT;
  }
  return S_OK;
}

HRESULT TextArgument(const DISPPARAMS& params, UINT position, std::u16string& text,
                     UINT* argumentError) {
  // rgvarg holds the arguments in reverse order. With 3 arguments, position 0 reads rgvarg[2].
  // position must be below params.cArgs, or the unsigned subtraction wraps.
  const UINT index = params.cArgs - 1 - position;  // stored last argument first
  const VARIANT& value = params.rgvarg[index];
  switch (value.vt) {
    case VT_BSTR:
      // A null BSTR reads as empty text.
      text.assign(value.bstrVal != nullptr ? value.bstrVal : u"", SysStringLen(value.bstrVal));
      return S_OK;
    case VT_BSTR | VT_BYREF:
      if (value.pbstrVal != nullptr) {
        text.assign(*value.pbstrVal != nullptr ? *value.pbstrVal : u"",
                    SysStringLen(*value.pbstrVal));
        return S_OK;
      }
      break;
    case VT_I4:
      // A 32-bit integer becomes its decimal text, so -12 reads as u"-12".
      text = AnsiToWide(std::to_string(value.lVal));
      return S_OK;
    case VT_EMPTY:
      text.clear();
      return S_OK;
    default:
      break;
  }
  // The reported error position is the index into rgvarg, in reversed order, not the argument's
  // position.
  if (argumentError != nullptr) {
    *argumentError = index;
  }
  return DISP_E_TYPEMISMATCH;
}

void ReturnText(BSTR text, VARIANT* result) {
  // ReturnText takes ownership of text. When the caller wants no result, the string is freed here.
  if (result == nullptr) {
    SysFreeString(text);
    return;
  }
  // VariantInit zeroes result without clearing it, so anything result held before is not freed.
  VariantInit(result);
  result->vt = VT_BSTR;
  result->bstrVal = text;
}

}  // namespace platform
