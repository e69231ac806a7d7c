// A type library as data: the library, its classes and interfaces, with names, help strings,
// member ids and parameter flags. IDispatch implementations find their members in it, and
// registering it records its description for tools and hosts that browse libraries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_types.h"

namespace platform {

enum ParamFlag : unsigned { kParamIn = 1, kParamOut = 2, kParamRetval = 8 };

struct TypeParameter {
  std::string name;
  std::string type;  // as a declaration reads: "BSTR", "BSTR*"
  unsigned flags;
};

struct TypeMethod {
  DISPID id;
  std::string name;
  std::vector<TypeParameter> parameters;
  std::string helpString;
};

struct TypeInterface {
  std::string name;
  IID iid;
  std::string helpString;
  bool dual;
  bool oleAutomation;
  std::string base;  // the interface it derives from
  std::vector<TypeMethod> methods;
};

struct TypeClass {
  std::string name;
  CLSID clsid;
  std::string helpString;
  std::string defaultInterface;
  bool creatable;
};

struct TypeLibrary {
  std::string name;
  GUID libid;
  std::string helpString;
  WORD major;
  WORD minor;
  LCID locale;
  std::vector<TypeClass> classes;
  std::vector<TypeInterface> interfaces;
};

// The member called `name`, compared without regard to ASCII case as script names are.
const TypeMethod* FindMethodByName(const TypeInterface& type, std::u16string_view name);
const TypeMethod* FindMethodById(const TypeInterface& type, DISPID id);

// The library as text, one line per item, with the module that holds it.
std::string DescribeTypeLibrary(const TypeLibrary& library, const std::string& modulePath);
// Where the user's record of a library version lives: beside the class registry, under
// "typelib/" + "{LIBID}" + "-major.minor".
std::string TypeLibraryRecordPath(const GUID& libid, WORD major, WORD minor);
// Writes the record (by rename); TYPE_E_REGISTRYACCESS when it cannot.
HRESULT RegisterTypeLibrary(const TypeLibrary& library, const std::string& modulePath);
// Removes the record; S_OK also when there was none.
HRESULT UnregisterTypeLibrary(const GUID& libid, WORD major, WORD minor);

}  // namespace platform
