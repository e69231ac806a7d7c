/*
 * Wraps dlopen, dlsym, dlclose and dladdr behind module calls named like their Windows
 * counterparts. A bare module name is looked for beside the program first, loader errors are
 * copied as text into an optional string, and export names are rewritten before lookup.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "platform/file_helpers.h"
#include "platform/program_path.h"

namespace platform {
namespace {

void SetError(std::string* error, const char* text) {
  if (error != nullptr) {
    *error = text != nullptr ? text : "unknown loader error";
  }
}

// A bare name means the module beside the program first, as the Windows loader searches.
std::string ResolveModulePath(const std::string& path) {
  if (path.find('/') != std::string::npos) {
    return path;
  }
  const std::string besideProgram = ProgramFolder() + path;
  return PathExists(besideProgram) ? besideProgram : path;
}

}  // namespace

void* LoadModule(const std::string& path, std::string* error) {
  if (path.empty()) {
    // dlopen would hand back the program itself.
    SetError(error, "empty module path");
    return nullptr;
  }
  // Clears any earlier loader message so the dlerror read after a failure belongs to this dlopen.
  dlerror();
  void* module = dlopen(ResolveModulePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    SetError(error, dlerror());
  }
  return module;
}

void* FindExport(void* module, const char* name) {
  if (module == nullptr || name == nullptr || *name == '\0') {
    return nullptr;
  }
  std::string symbol(name);
  // Every "@" becomes "$", so "Start@8" is looked up as the symbol "Start$8".
  std::replace(symbol.begin(), symbol.end(), '@', '$');
  return dlsym(module, symbol.c_str());
}

bool FreeModule(void* module, std::string* error) {
  if (module == nullptr) {
    SetError(error, "no module");
    return false;
  }
  dlerror();
  if (dlclose(module) != 0) {
    SetError(error, dlerror());
    return false;
  }
  return true;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  // When the name cannot be resolved to a full path, the loader's own name is returned unchanged.
  char* full = realpath(info.dli_fname, nullptr);
  if (full == nullptr) {
    return info.dli_fname;
  }
  std::string path(full);
  free(full);
  return path;
}

}  // namespace platform
