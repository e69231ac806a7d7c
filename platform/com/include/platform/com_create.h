// Creating objects of registered in-process servers: a class is found in the user's class
// registry by ProgID or class id, its InprocServer32 module is loaded once per process, and the
// module's class factory makes the object.
#pragma once

#include <string>

#include "platform/com_interfaces.h"

// The class id under "<progId>\CLSID"; CO_E_CLASSSTRING when there is none.
HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Unloads every server loaded here whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

namespace platform {

// `name` is a ProgID or a class id in braces.
HRESULT CreateObjectByName(const std::string& name, REFIID iid, void** object);

}  // namespace platform
