// The parts of IDispatch that every dual interface does the same way, driven by the interface's
// type description: names to member ids, and text arguments from DISPPARAMS.
#pragma once

#include <string>

#include "platform/com_interfaces.h"
#include "platform/type_library.h"

namespace platform {

// names[0] is a member, the others its parameters; each unknown name gets DISPID_UNKNOWN and the
// answer is DISP_E_UNKNOWNNAME.
HRESULT IdsOfNames(const TypeInterface& type, LPOLESTR* names, UINT count, DISPID* ids);

// Checks a method call's shape: positional arguments only, as many as the method has inputs.
HRESULT CheckMethodCall(const TypeMethod& method, WORD flags, const DISPPARAMS* params);

// Argument `position` (0 is the first one written) as text: a BSTR as it is, a 32-bit integer
// in decimal, an empty variant as an empty text. DISP_E_TYPEMISMATCH (with `argumentError` set
// to the argument's index in rgvarg) for anything else.
HRESULT TextArgument(const DISPPARAMS& params, UINT position, std::u16string& text,
                     UINT* argumentError);

// Hands `text` to the caller's result variant, or frees it when the caller wants no result.
void ReturnText(BSTR text, VARIANT* result);

}  // namespace platform
