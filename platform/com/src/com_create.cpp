/*
 * Resolves class ids and ProgIDs through the per-user class registry and creates objects from
 * in-process servers. CoCreateInstance asks CoGetClassObject for the class's IClassFactory. That
 * call reads the InprocServer32 path, has ServerModule load the module at most once, and calls the
 * module's DllGetClassObject export. Loaded modules live in one process-wide map under a single
 * mutex. They stay loaded until CoFreeUnusedLibraries unloads those whose DllCanUnloadNow answers
 * S_OK. CreateObjectByName accepts either a braced GUID string or a ProgID.
 */
#include "platform/com_create.h"

#include <map>
#include <mutex>

#include "platform/module_loader.h"
#include "platform/registry_store.h"

namespace {

// Servers stay loaded until CoFreeUnusedLibraries finds them unused, as objects and factories
// handed out point into them.
struct LoadedServers {
  // Held by ServerModule and CoFreeUnusedLibraries alike, so loading and unloading never
  // interleave.
  std::mutex lock;
  // Keyed by the path text as the registry stores it. Classes registered with the same path share
  // one module handle.
  std::map<std::string, void*> modules;
};

LoadedServers& Servers() {
  static LoadedServers servers;
  return servers;
}

HRESULT ServerModule(REFCLSID clsid, void** module) {
  // The registry is re-read on every call and before the lock is taken, so the file read happens
  // outside the lock and registration changes show up on the next call.
  const auto path = platform::ReadClassesRegistry().Value(
      "CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32");
  if (!path || path->empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  LoadedServers& servers = Servers();
  const std::lock_guard hold(servers.lock);
  // operator[] inserts a null entry for a path not seen before. The erase below removes that entry
  // when the load fails, so the map keeps only real handles for CoFreeUnusedLibraries to pass to
  // FindExport.
  auto& loaded = servers.modules[*path];
  if (loaded == nullptr) {
    loaded = platform::LoadModule(*path);
  }
  if (loaded == nullptr) {
    servers.modules.erase(*path);
    return CO_E_DLLNOTFOUND;
  }
  *module = loaded;
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid) {
  if (clsid == nullptr) {
    return E_INVALIDARG;
  }
  // Reads the default value of the key "<progId>\CLSID".
  const auto text = platform::ReadClassesRegistry().Value(progId + "\\CLSID");
  const auto id = text ? platform::GuidFromString(*text) : std::nullopt;
  // An empty ProgID fails even when a value was found.
  if (!id || progId.empty()) {
    return CO_E_CLASSSTRING;
  }
  *clsid = *id;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID iid,
                         void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  // Only in-process servers are supported. Any context without CLSCTX_INPROC_SERVER reports the
  // class as unregistered.
  if ((context & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  void* module = nullptr;
  const HRESULT found = ServerModule(clsid, &module);
  if (FAILED(found)) {
    return found;
  }
  const auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(
      platform::FindExport(module, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    return CO_E_ERRORINDLL;
  }
  return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  IClassFactory* factory = nullptr;
  const HRESULT found = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                         reinterpret_cast<void**>(&factory));
  if (FAILED(found)) {
    return found;
  }
  // The factory reference is dropped whatever the creation returned. The module itself stays in
  // the map until CoFreeUnusedLibraries.
  const HRESULT created = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return created;
}

void CoFreeUnusedLibraries() {
  LoadedServers& servers = Servers();
  const std::lock_guard hold(servers.lock);
  for (auto it = servers.modules.begin(); it != servers.modules.end();) {
    const auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(
        platform::FindExport(it->second, "DllCanUnloadNow"));
    // A server without the DllCanUnloadNow export is never unloaded.
    if (canUnloadNow != nullptr && canUnloadNow() == S_OK) {
      platform::FreeModule(it->second);
      it = servers.modules.erase(it);
    } else {
      ++it;
    }
  }
}

namespace platform {

HRESULT CreateObjectByName(const std::string& name, REFIID iid, void** object) {
  CLSID clsid{};
  // Text that parses as a GUID is taken as the CLSID directly. Anything else is looked up as a
  // ProgID.
  if (const auto id = GuidFromString(name)) {
    clsid = *id;
  } else if (const HRESULT found = CLSIDFromProgID(name, &clsid); FAILED(found)) {
    return found;
  }
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

}  // namespace platform
