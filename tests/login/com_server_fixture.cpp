/*
 * Loads the built module by path for each test and resolves its four server entry points, and
 * calls IDispatch members by name with text arguments. The fixture's call wrappers go through the
 * pointers SetUp fills, so they are usable only after SetUp has passed its checks. TearDown asks
 * COM to drop unused libraries before the module itself is freed.
 */
#include "com_server_fixture.h"

#include <cstdlib>

#include "platform/module_loader.h"
#include "platform/text_conversion.h"

namespace com_test {

CallResult CallByName(IDispatch* object, const std::u16string& name,
                      const std::vector<std::u16string>& arguments) {
  std::u16string member = name;
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  // One name is looked up, so one DISPID comes back; the locale is the same 0x409 used for the
  // Invoke below.
  const HRESULT found = object->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id);
  if (FAILED(found)) {
    return {found, {}};
  }
  std::vector<VARIANT> values(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    // DISPPARAMS holds arguments last-first, so they are stored in reverse: for {pin, data},
    // values[0] is data and values[1] is pin.
    VARIANT& value = values[arguments.size() - 1 - i];
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal =
        SysAllocStringLen(arguments[i].data(), static_cast<uint32_t>(arguments[i].size()));
  }
  // No named arguments, so the rgdispidNamedArgs pointer is null and cNamedArgs is 0.
  DISPPARAMS params{values.data(), nullptr, static_cast<UINT>(values.size()), 0};
  VARIANT answer;
  VariantInit(&answer);
  const HRESULT called =
      object->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &params, &answer, nullptr, nullptr);
  // The argument BSTRs are freed whether Invoke succeeded or failed.
  for (VARIANT& value : values) {
    VariantClear(&value);
  }
  CallResult result{called, {}};
  // Only a BSTR result becomes text; any other result kind leaves text empty, as it does on
  // failure.
  if (answer.vt == VT_BSTR) {
    result.text =
        platform::WideToUtf8(std::u16string_view(answer.bstrVal, SysStringLen(answer.bstrVal)));
  }
  VariantClear(&answer);
  return result;
}

void ComServerTest::SetUp() {
  std::string error;
  module_ = platform::LoadModule(QUILLOMAT_PATH, &error);
  // The loader's error text is streamed so a failed load says why.
  ASSERT_NE(module_, nullptr) << error;
  register_ = reinterpret_cast<DllRegisterServerFunction>(
      platform::FindExport(module_, "DllRegisterServer"));
  unregister_ = reinterpret_cast<DllRegisterServerFunction>(
      platform::FindExport(module_, "DllUnregisterServer"));
  canUnloadNow_ =
      reinterpret_cast<DllCanUnloadNowFunction>(platform::FindExport(module_, "DllCanUnloadNow"));
  getClassObject_ = reinterpret_cast<DllGetClassObjectFunction>(
      platform::FindExport(module_, "DllGetClassObject"));
  ASSERT_NE(register_, nullptr);
  ASSERT_NE(unregister_, nullptr);
  ASSERT_NE(canUnloadNow_, nullptr);
  ASSERT_NE(getClassObject_, nullptr);
}

void ComServerTest::TearDown() {
  CoFreeUnusedLibraries();
  if (module_ != nullptr) {
    EXPECT_TRUE(platform::FreeModule(module_));
  }
}

std::string ComServerTest::ModulePath() {
  // realpath resolves relative parts and links, and its buffer is malloc'd, hence free; an
  // unresolvable path gives "".
  char* full = realpath(QUILLOMAT_PATH, nullptr);
  std::string path = full != nullptr ? full : "";
  free(full);
  return path;
}

}  // namespace com_test
