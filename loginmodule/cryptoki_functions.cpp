/*
 * Loads the card library and fills a CryptokiFunctions table from its exports, all or nothing:
 * ResolveCryptokiFunctions fills a local copy and hands it to the caller only when every lookup
 * succeeded.
 */
#include "loginmodule/cryptoki_functions.h"

#include "platform/module_loader.h"

namespace {

template <typename Function>
bool Resolve(void* module, const char* name, Function& function) {
  // FindExport gives an untyped address; casting it to the entry point's own pointer type lets the
  // caller call it with typed arguments.
  function = reinterpret_cast<Function>(platform::FindExport(module, name));
  return function != nullptr;
}

}  // namespace

void* LoadCryptokiLibrary(std::string* error) {
  return platform::LoadModule(kCryptokiLibraryName, error);
}

bool ResolveCryptokiFunctions(void* module, CryptokiFunctions& functions) {
  CryptokiFunctions found;
  // The && chain stops at the first missing name, so the members after it stay null; that is why a
  // partial table is never copied out.
  const bool complete = Resolve(module, "C_Initialize", found.C_Initialize) &&
                        Resolve(module, "C_GetSlotList", found.C_GetSlotList) &&
                        Resolve(module, "C_OpenSession", found.C_OpenSession) &&
                        Resolve(module, "C_Login", found.C_Login) &&
                        Resolve(module, "C_FindObjectsInit", found.C_FindObjectsInit) &&
                        Resolve(module, "C_FindObjects", found.C_FindObjects) &&
                        Resolve(module, "C_FindObjectsFinal", found.C_FindObjectsFinal) &&
                        Resolve(module, "C_SignInit", found.C_SignInit) &&
                        Resolve(module, "C_Sign", found.C_Sign) &&
                        Resolve(module, "C_DestroyObject", found.C_DestroyObject) &&
                        Resolve(module, "C_GetAttributeValue", found.C_GetAttributeValue) &&
                        Resolve(module, "C_Logout", found.C_Logout) &&
                        Resolve(module, "C_CloseSession", found.C_CloseSession) &&
                        Resolve(module, "C_Finalize", found.C_Finalize);
  // On failure the caller's table is reset to all null, not left holding pointers from an earlier
  // call.
  functions = complete ? found : CryptokiFunctions{};
  return complete;
}
