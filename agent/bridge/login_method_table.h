// The login module's method table: "sign" and "getKey", and how each export is called.
#pragma once

#include <string>
#include <string_view>

#include "agent/bridge/pin_parameters.h"
#include "agent/bridge/request_fields.h"

enum class LoginMethodShape {
  kTextOfTwoTexts,  // BSTR (const char16_t* Param1, const char16_t* Param2)
  kText             // BSTR ()
};

struct LoginMethod {
  const char* name;
  int argumentBytes;  // for the decorated export name
  LoginMethodShape shape;
  PinParameters pins;  // the parameters that carry a PIN, kept out of the log
};

// The row named exactly `method` (case-sensitive), or null.
const LoginMethod* FindLoginMethod(std::string_view method);

// Calls `function` with the row's arguments and gives the text of the BSTR it returns, which is
// released.
std::u16string InvokeLoginMethod(const LoginMethod& row, void* function,
                                 const RequestFields& fields);
