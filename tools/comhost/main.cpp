// comhost: registers and unregisters in-process servers in the user's class registry, and calls
// a method of a registered class by name, as a script would.
//
//   comhost register <module>
//   comhost unregister <module>
//   comhost call <ProgID> <method> [arguments...]
//
// A call prints the method's result on standard output. Failures print the HRESULT on standard
// error and exit with 1; a wrong command line exits with 2.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com_create.h"
#include "platform/module_loader.h"
#include "platform/text_conversion.h"

namespace {

int Usage() {
  std::fputs(
      "usage: comhost register <module>\n"
      "       comhost unregister <module>\n"
      "       comhost call <ProgID> <method> [arguments...]\n",
      stderr);
  return 2;
}

int Fail(const std::string& what, HRESULT result) {
  std::fprintf(stderr, "comhost: %s failed: 0x%08X\n", what.c_str(), static_cast<unsigned>(result));
  return 1;
}

int Register(const std::string& path, const char* entry) {
  std::string error;
  void* module = platform::LoadModule(path, &error);
  if (module == nullptr) {
    std::fprintf(stderr, "comhost: cannot load %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const auto function =
      reinterpret_cast<DllRegisterServerFunction>(platform::FindExport(module, entry));
  const HRESULT result = function != nullptr ? function() : CO_E_ERRORINDLL;
  // The module stays loaded until the process ends: unloading it would also unload what it
  // brought in (Qt among others), whose start-up allocations only end with the process.
  return FAILED(result) ? Fail(entry, result) : 0;
}

void PrintResult(const VARIANT& result) {
  if (result.vt == VT_BSTR) {
    const std::u16string text(result.bstrVal != nullptr ? result.bstrVal : u"",
                              SysStringLen(result.bstrVal));
    std::printf("%s\n", platform::WideToUtf8(text).c_str());
  } else if (result.vt == VT_I4) {
    std::printf("%d\n", result.lVal);
  }
}

// Arguments as BSTR variants, stored last first as Invoke expects.
std::vector<VARIANT> TextArguments(char** first, int count) {
  std::vector<VARIANT> arguments(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto text = platform::Utf8ToWideStrict(first[i]).value_or(platform::AnsiToWide(first[i]));
    VARIANT& argument = arguments[static_cast<size_t>(count - 1 - i)];
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  }
  return arguments;
}

int CallOn(IDispatch* object, const std::string& method, char** first, int count) {
  std::u16string name = platform::AnsiToWide(method);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT result = object->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id);
  if (FAILED(result)) {
    return Fail("GetIDsOfNames " + method, result);
  }
  std::vector<VARIANT> arguments = TextArguments(first, count);
  DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(count), 0};
  VARIANT answer;
  VariantInit(&answer);
  UINT argumentError = 0;
  result = object->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &params, &answer, nullptr,
                          &argumentError);
  for (VARIANT& argument : arguments) {
    VariantClear(&argument);
  }
  if (FAILED(result)) {
    return Fail("Invoke " + method, result);
  }
  PrintResult(answer);
  VariantClear(&answer);
  return 0;
}

int Call(const std::string& progId, const std::string& method, char** first, int count) {
  IDispatch* object = nullptr;
  const HRESULT created =
      platform::CreateObjectByName(progId, IID_IDispatch, reinterpret_cast<void**>(&object));
  if (FAILED(created)) {
    return Fail("creating " + progId, created);
  }
  const int status = CallOn(object, method, first, count);
  object->Release();  // the server stays loaded, as in Register
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "register") == 0) {
    return Register(argv[2], "DllRegisterServer");
  }
  if (argc == 3 && std::strcmp(argv[1], "unregister") == 0) {
    return Register(argv[2], "DllUnregisterServer");
  }
  if (argc >= 4 && std::strcmp(argv[1], "call") == 0) {
    return Call(argv[2], argv[3], argv + 4, argc - 4);
  }
  return Usage();
}
