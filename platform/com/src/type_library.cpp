/*
 * Describes type libraries and their methods as a plain text record. Registering writes that
 * record into a typelib folder beside the classes registry file, one file per library id and
 * version, and unregistering deletes the file. FindMethodByName and FindMethodById search an
 * interface's methods in order and return a pointer into its method vector.
 */
#include "platform/type_library.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/registry_store.h"

namespace platform {

namespace {

char16_t Lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Lengths must match. Each byte is widened as unsigned and compared with A-Z folded, so only ASCII
// letters match regardless of case.
bool SameName(const std::string& ascii, std::u16string_view name) {
  if (ascii.size() != name.size()) {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (Lower(static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) != Lower(name[i])) {
      return false;
    }
  }
  return true;
}

// Each set flag adds its word with a trailing space, so the parameter type follows directly; no
// flags give an empty text.
std::string Flags(unsigned flags) {
  std::string text;
  if (flags & kParamIn) {
    text += "in ";
  }
  if (flags & kParamOut) {
    text += "out ";
  }
  if (flags & kParamRetval) {
    text += "retval ";
  }
  return text;
}

void DescribeInterface(std::ostringstream& out, const TypeInterface& type) {
  out << "interface " << type.name << ' ' << GuidToString(type.iid) << " : " << type.base
      << (type.dual ? " dual" : "") << (type.oleAutomation ? " oleautomation" : "")
      << " helpstring \"" << type.helpString << "\"\n";
  for (const TypeMethod& method : type.methods) {
    out << "  method " << method.id << ' ' << method.name << '(';
    for (size_t i = 0; i < method.parameters.size(); ++i) {
      const TypeParameter& parameter = method.parameters[i];
      // Example: an in parameter of type BSTR named text comes out as "in BSTR text", and later
      // parameters are separated by ", ".
      out << (i ? ", " : "") << Flags(parameter.flags) << parameter.type << ' ' << parameter.name;
    }
    out << ") helpstring \"" << method.helpString << "\"\n";
  }
}

}  // namespace

const TypeMethod* FindMethodByName(const TypeInterface& type, std::u16string_view name) {
  for (const TypeMethod& method : type.methods) {
    // The first method whose name matches wins; the pointer stays valid as long as the interface's
    // method vector is not changed.
    if (SameName(method.name, name)) {
      return &method;
    }
  }
  return nullptr;
}

const TypeMethod* FindMethodById(const TypeInterface& type, DISPID id) {
  for (const TypeMethod& method : type.methods) {
    if (method.id == id) {
      return &method;
    }
  }
  return nullptr;
}

std::string DescribeTypeLibrary(const TypeLibrary& library, const std::string& modulePath) {
  std::ostringstream out;
  char locale[16];
  // The locale is printed in hexadecimal, e.g. 255 as 0xff.
  std::snprintf(locale, sizeof locale, "0x%x", library.locale);
  out << "library " << library.name << ' ' << GuidToString(library.libid) << " version "
      << library.major << '.' << library.minor << " lcid " << locale << " helpstring \""
      << library.helpString << "\"\n";
  out << "module " << modulePath << '\n';
  for (const TypeInterface& type : library.interfaces) {
    DescribeInterface(out, type);
  }
  for (const TypeClass& type : library.classes) {
    out << "coclass " << type.name << ' ' << GuidToString(type.clsid)
        << (type.creatable ? " creatable" : "") << " default " << type.defaultInterface
        << " helpstring \"" << type.helpString << "\"\n";
  }
  return out.str();
}

std::string TypeLibraryRecordPath(const GUID& libid, WORD major, WORD minor) {
  const std::string registry = ClassesRegistryPath();
  if (registry.empty()) {
    return {};
  }
  // Example: with the registry at .../ostrabel-com/classes.reg, version 1.0 goes to
  // .../ostrabel-com/typelib/ followed by the GUID text and "-1.0".
  return registry.substr(0, registry.rfind('/') + 1) + "typelib/" + GuidToString(libid) + "-" +
         std::to_string(major) + "." + std::to_string(minor);
}

HRESULT RegisterTypeLibrary(const TypeLibrary& library, const std::string& modulePath) {
  const std::string path = TypeLibraryRecordPath(library.libid, library.major, library.minor);
  return ReplaceFileContent(path, DescribeTypeLibrary(library, modulePath)) ? S_OK
                                                                            : TYPE_E_REGISTRYACCESS;
}

HRESULT UnregisterTypeLibrary(const GUID& libid, WORD major, WORD minor) {
  const std::string path = TypeLibraryRecordPath(libid, major, minor);
  // A file that is already gone counts as unregistered.
  if (path.empty() || (unlink(path.c_str()) != 0 && errno != ENOENT)) {
    return TYPE_E_REGISTRYACCESS;
  }
  return S_OK;
}

}  // namespace platform
