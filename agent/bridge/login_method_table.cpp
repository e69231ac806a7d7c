/*
 * Holds the login module's two callable methods and calls each export through the function type
 * its shape names. Each BSTR result is returned as owned UTF-16 text.
 */
#include "agent/bridge/login_method_table.h"

#include "agent/bridge/card_method_table.h"
#include "platform/bstr.h"
#include "platform/winapi.h"

namespace {

// sign takes two texts, 8 argument bytes for its decorated name, and Param1 is masked in the log
// as a PIN.
constexpr LoginMethod kLoginMethods[] = {
    {"sign", 8, LoginMethodShape::kTextOfTwoTexts, PinParameters{1}},
    {"getKey", 0, LoginMethodShape::kText, PinParameters{}},
};

using SignFunction = BSTR(WINAPI*)(const char16_t*, const char16_t*);
using GetKeyFunction = BSTR(WINAPI*)();

// The BSTR is ours: its text is copied up to the first zero and the string released.
std::u16string TakeText(BSTR result) {
  // The copy stops at the first zero, so any text after an embedded zero in the BSTR is dropped.
  std::u16string text = result != nullptr ? std::u16string(result) : std::u16string();
  SysFreeString(result);
  return text;
}

}  // namespace

const LoginMethod* FindLoginMethod(std::string_view method) {
  for (const LoginMethod& row : kLoginMethods) {
    if (row.name == method) {
      return &row;
    }
  }
  return nullptr;
}

std::u16string InvokeLoginMethod(const LoginMethod& row, void* function,
                                 const RequestFields& fields) {
  switch (row.shape) {
    case LoginMethodShape::kTextOfTwoTexts:
      return TakeText(reinterpret_cast<SignFunction>(function)(TextArgument(fields, 1),
                                                               TextArgument(fields, 2)));
    case LoginMethodShape::kText:
      return TakeText(reinterpret_cast<GetKeyFunction>(function)());
  }
  // Reached only for a shape value outside the enum.
  return {};
}
